#include "console/lines_view.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/host.h"
#include "lines/lines.h"
#include "lines/registers.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/io.h"
#include "port/port.h"

namespace nelvo {

namespace {

// What the view shows: the data and control registers as --lines last
// wrote them, and the three registers as last read.
struct view {
  uint8_t written[3];  // data, -, control
  uint8_t read[3];     // data, status, control
  bool operator==(const view&) const = default;
};

void read_registers(view& v) {
  v.read[0] = inportb(port_adr);
  v.read[1] = inportb(port_adr1);
  v.read[2] = inportb(port_adr2);
}

// The lines as the connector's two sides: the PC's (the strobe, the data
// lines, the other control lines), then the unit's.
std::vector<const lines::line*> view_order() {
  std::vector<const lines::line*> order = {&lines::nStrobe};
  for (const lines::line& l : lines::all)
    if (l.in == lines::reg::data) order.push_back(&l);
  for (const lines::line* l : {&lines::nAutoFd, &lines::nInit, &lines::nSelectIn, &lines::nAck, &lines::Busy,
                               &lines::PE, &lines::Select, &lines::nError})
    order.push_back(l);
  return order;
}

// The lines the PC drives alone: one that reads back other than written
// is held by something on the cable. Auto-feed and select-in, written as
// 0, are the unit's to pull low.
bool driven_by_the_pc(const lines::line& l) {
  return l.in == lines::reg::data || (l.in == lines::reg::control && !lines::open_collector(l));
}

const char* level_name(bool high) { return high ? "high" : "low"; }

const char heading_row[] = "pin line       written reads\n";
const char keys_row[] = "q or Esc ends; 0 to 7 turn data line D0 to D7 over";

// One row a line: its pin, its connector name, the level written (the
// PC's lines) and the level read, and a mark where the two differ.
std::string row_of(const lines::line& l, const view& v) {
  const auto r = size_t(l.in);
  const bool reads = lines::level(l, v.read[r]);
  std::string written = "", mark = "";
  if (l.in != lines::reg::status) {
    const bool wrote = lines::level(l, v.written[r]);
    written = level_name(wrote);
    if (wrote != reads && driven_by_the_pc(l))
      mark = std::string(" ") + l.name + " written " + (wrote ? "1" : "0") + ", reads " + (reads ? "1" : "0") +
             ": held " + level_name(reads) + "?";
    else if (wrote && !reads)
      mark = " low: the unit may pull it so (the PC only lets it go), or it is held";
  }
  char text[120];
  std::snprintf(text, sizeof text, "%3d %-10s %-7s %s%s", l.pin, l.name, written.c_str(), level_name(reads),
                mark.c_str());
  return text;
}

// The rows of every line; live, on a terminal: each row cleared to its end,
// the keys below, and each frame over the one before.
void show(const view& v, bool live, bool over) {
  static const std::vector<const lines::line*> order = view_order();
  std::string rows = over ? "\x1b[" + std::to_string(order.size() + 1) + "A" : "";
  for (const lines::line* l : order) rows += row_of(*l, v) + (live ? "\x1b[K\n" : "\n");
  if (live) rows += std::string(keys_row) + "\n";
  con_print("%s", rows.c_str());
}

// Keys until q or Esc (or the end of input), each frame shown as the lines
// change; a digit turns its data line over.
void follow(view& shown) {
  view now = shown;
  for (;;) {
    rest_until_key(0.02);  // fifty looks a second: a change shows at once, at little cost
    while (key_waiting()) {
      const int key = read_key();
      if (key == 'q' || key == 'Q' || key == key_esc || key < 0) return;
      if (key >= '0' && key <= '7') {
        now.written[0] = uint8_t(now.written[0] ^ (1u << (key - '0')));
        outportb(port_adr, now.written[0]);
      }
    }
    read_registers(now);
    if (now == shown) continue;
    shown = now;
    show(shown, true, true);
  }
}

// Why the view is one look: live needs keys on a terminal and a terminal
// to show them on.
const char* why_not_live() {
  if (!isatty(0)) return "standard input is no terminal (live needs one on standard input and standard output)";
  if (!isatty(1)) return "standard output is no terminal (live needs one on standard input and standard output)";
  return "a job in the background reads no keys";
}

// The data lines as the view found them, put back however it ends: by q
// or Esc, or by a signal (Ctrl-C, SIGTERM, SIGHUP).
uint8_t data_found = 0;
bool data_turned = false;  // while the keys may have turned a data line over

void put_data_back() {
  if (!data_turned) return;
  data_turned = false;
  outportb(port_adr, data_found);
}

}  // namespace

int show_lines(const host_options& o, const host_paths& paths, const char* port_word) {
  std::string error;
  if (!open_host(o, paths, error)) host_failure(error);
  if (!select_listed_port(port_word, error))
    host_failure(max_port == 0 && o.ports_given ? no_port_listed(o)
                 : max_port == 0                ? error + "; nelvo --check tells why"
                                                : error);
  open_port(o, port[sel_port - 1]);
  init_port();
  const bool live = isatty(0) && isatty(1) && keys_readable();  // as why_not_live tells it
  // Keys before the first frame, so that a key typed as it shows is read
  // as a key and not echoed.
  if (live) expect_keys();
  view shown{};
  read_registers(shown);
  // The data lines as found: a read of the data register is the latch the
  // last writer left, and they are put back so when the view ends.
  const uint8_t found = shown.read[0];
  shown.written[0] = found;
  shown.written[2] = control_idle;
  con_print("port: %s of %d, from %s; backend %s%s\n", port_name().c_str(), max_port, port_table_name(),
            backend_name(),
            backend_kind_in_force() == backend_kind::ppdev ? "; the control lines read back as the kernel's copy of them" : "");
  con_print("%s", heading_row);
  show(shown, live, false);
  if (!live) {
    con_print("one look, not live: %s; nothing was written to the port but its idle state\n", why_not_live());
    return 0;
  }
  data_found = found;
  data_turned = true;
  on_every_exit(put_data_back);
  follow(shown);
  if (shown.written[0] == found) data_turned = false;  // nothing to put back
  put_data_back();
  return 0;
}

}  // namespace nelvo
