/*
 * Finds the printer ports in the firmware's table, settles which one to use and sets it idle.
 * find_ports fills port and max_port, and must run before a choice is made. The choice in sel_port
 * comes from the keyboard in port_select, from a number already set that port_ext checks, or from
 * select_listed_port, which reports failure instead of ending the program. init_port comes last,
 * deriving the three register addresses from sel_port.
 */
#include "port/port.h"

#include <climits>

#include "lines/registers.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/firmware.h"
#include "port/io.h"
#include "text/numbers.h"
#include "text/shown.h"

namespace nelvo {

uint16_t port[4];
int max_port;
int sel_port;
const char* sel_port_word = nullptr;
uint16_t port_adr;
uint16_t port_adr1;
uint16_t port_adr2;

// The program's text, then why on standard error.
[[noreturn]] static void refuse_port(const std::string& why) {
  con_print("no this port, error!!!\a\n");
  con_error(why);
  end_process(255);
}

// Why a key typed at the port's prompt chose none.
static std::string key_names_no_port(int key) {
  const std::string typed = key < 0          ? "the input ended"
                            : key == key_esc ? "Esc was typed"
                            : key == 0       ? "a cursor or function key names no port"
                                             : "the key " + text::shown(std::string(1, char(key))) + " names no port";
  return typed + " at the port's prompt; give 1 to " + std::to_string(max_port) + ", or Enter for port 1";
}

std::string no_such_port(const std::string& wanted) {
  return "the table lists " + std::to_string(max_port) + (max_port == 1 ? " port" : " ports") + ", not port " +
         text::shown(wanted) + "; give 1 to " + std::to_string(max_port);
}

// A sel_port outside 1 to 4 prints address 0 rather than reading beyond the table.
char* put_port_name(char* at, char* end) {
  at = text::put(at, end, "port ");
  at = text::put_number(at, end, sel_port);
  at = text::put(at, end, " (0x");
  at = text::put_digits(at, end, sel_port >= 1 && sel_port <= 4 ? port[sel_port - 1] : 0, 16);
  return text::put(at, end, ")");
}

std::string port_name() {
  // The longest text is 25 characters: 5 for "port ", 11 for the number, 4 for " (0x", 4 digits
  // and the bracket.
  char text[32];
  return std::string(text, put_port_name(text, text + sizeof text));
}

uint16_t mem_value(int offset) {
  // The low byte comes first: 0x78 then 0x03 gives 0x378.
  return uint16_t(firmware_byte(offset) | firmware_byte(offset + 1) << 8);
}

void find_ports() {
  // k from 1 to 4 reads the words at offsets 8, 10, 12 and 14.
  for (int k = 1; k <= 4; ++k) port[k - 1] = mem_value(6 + 2 * k);
  max_port = 0;
  for (int k = 1; k <= 4; ++k) {
    if (port[k - 1] == 0) break;
    max_port = k;
    // Looks ahead to the next entry, so 0x378, 0x378 gives one port. The k < 4 test keeps port[k]
    // inside the array.
    if (k < 4 && port[k] == port[k - 1]) break;
  }
}

void get_port() {
  find_ports();
  for (int k = 1; k <= max_port; ++k) con_print("port%d = %x\n", k, port[k - 1]);
  con_print("\n");
}

void port_select() {
  sel_port = 1;
  // With one port or none there is nothing to ask, and port 1 stands.
  if (max_port < 2) return;
  expect_keys();
  con_print("Please input download printer port no (1-%d) : ", max_port);
  int key = read_key();
  if (key == key_enter) {
    con_print("1\n");
    sel_port = 1;
    return;
  }
  // max_port is at most 4, so a single key is enough; the end of input, a negative key, is refused
  // here too.
  if (key < '1' || key > '0' + max_port) refuse_port(key_names_no_port(key));
  sel_port = key - '0';
  con_print("%x\n", sel_port);
}

void port_ext() {
  con_print("port select is : ");
  if (max_port < 2) {
    sel_port = 1;
    con_print("1\n");
    return;
  }
  if (sel_port < 1 || sel_port > max_port) refuse_port(no_such_port(sel_port_word ? sel_port_word : std::to_string(sel_port)));
  con_print("%x\n", sel_port);
}

void init_port() {
  // sel_port must be 1 to 4 here, as nothing checks it.
  port_adr = port[sel_port - 1];
  port_adr1 = port_adr + 1;
  port_adr2 = port_adr + 2;
  outportb(port_adr2, control_idle);
}

int port_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  // Digits stop adding once value passes INT_MAX, so a long number cannot overflow. The clamp
  // below then turns 4294967297 into 2147483647, where a plain cast to int would wrap it to 1.
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  if (value > INT_MAX) value = INT_MAX;
  return int(negative ? -value : value);
}

bool select_listed_port(const char* port_word, std::string& error) {
  find_ports();
  // As port_ext takes it: with one port, whatever the number.
  const int wanted = port_word && max_port >= 2 ? port_number(port_word) : 1;
  // An empty table is told apart first, because wanted is then 1 and would be refused as a wrong
  // number. sel_port changes only on success.
  if (max_port == 0)
    error = "no table lists a printer port";
  else if (wanted < 1 || wanted > max_port)
    error = no_such_port(port_word ? port_word : std::to_string(wanted));
  else
    return sel_port = wanted, true;
  return false;
}

void reset_port_state() {
  for (auto& p : port) p = 0;
  max_port = sel_port = 0;
  sel_port_word = nullptr;
  port_adr = port_adr1 = port_adr2 = 0;
}

}  // namespace nelvo
