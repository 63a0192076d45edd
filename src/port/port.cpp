#include "port/port.h"

#include <climits>

#include "lines/registers.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/firmware.h"
#include "port/io.h"

namespace nelvo {

uint16_t port[4];
int max_port;
int sel_port;
uint16_t port_adr;
uint16_t port_adr1;
uint16_t port_adr2;

static void refuse_port() {
  con_print("no this port, error!!!\a\n");
  end_process(255);
}

uint16_t mem_value(int offset) {
  return uint16_t(firmware_byte(offset) | firmware_byte(offset + 1) << 8);
}

void find_ports() {
  for (int k = 1; k <= 4; ++k) port[k - 1] = mem_value(6 + 2 * k);
  max_port = 0;
  for (int k = 1; k <= 4; ++k) {
    if (port[k - 1] == 0) break;
    max_port = k;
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
  if (max_port < 2) return;
  expect_keys();
  con_print("Please input download printer port no (1-%d) : ", max_port);
  int key = read_key();
  if (key == key_enter) {
    con_print("1\n");
    sel_port = 1;
    return;
  }
  if (key < '1' || key > '0' + max_port) refuse_port();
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
  if (sel_port < 1 || sel_port > max_port) refuse_port();
  con_print("%x\n", sel_port);
}

void init_port() {
  port_adr = port[sel_port - 1];
  port_adr1 = port_adr + 1;
  port_adr2 = port_adr + 2;
  outportb(port_adr2, control_idle);
}

int port_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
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
  if (max_port == 0)
    error = "no table lists a printer port";
  else if (wanted < 1 || wanted > max_port)
    error = "the table lists " + std::to_string(max_port) + " ports, not port " + std::to_string(wanted);
  else
    return sel_port = wanted, true;
  return false;
}

void reset_port_state() {
  for (auto& p : port) p = 0;
  max_port = sel_port = 0;
  port_adr = port_adr1 = port_adr2 = 0;
}

}  // namespace nelvo
