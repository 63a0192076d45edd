#include "console/lines_view.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/entry.h"
#include "console/host.h"
#include "lines/lines.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/port.h"

namespace nelvo {

namespace {

// The three registers as last read: data, status, control.
struct registers {
  uint8_t at[3];
  bool operator==(const registers&) const = default;
};

registers read_registers() { return {{inportb(port_adr), inportb(port_adr1), inportb(port_adr2)}}; }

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

const char keys_row[] = "q or Esc ends; 0 to 7 turn data line D0 to D7 over";

// One row a line, its connector name and level. Live, on a terminal: the
// keys below, and each frame over the one before.
void show(const registers& r, bool live, bool over) {
  std::string rows = over ? "\x1b[" + std::to_string(lines::all.size() + 1) + "A" : "";
  static const std::vector<const lines::line*> order = view_order();
  for (const lines::line* l : order) {
    char row[40];
    std::snprintf(row, sizeof row, "%-10s %s%s\n", l->name, lines::level(*l, r.at[size_t(l->in)]) ? "high" : "low",
                  live ? "\x1b[K" : "");
    rows += row;
  }
  if (live) rows += std::string(keys_row) + "\n";
  con_print("%s", rows.c_str());
}

}  // namespace

int show_lines(const host_options& o, const host_paths& paths, const char* port_word) {
  std::string error;
  if (!open_host(o, paths, error)) host_failure(error);
  if (!select_listed_port(port_word, error)) host_failure(max_port == 0 ? error + "; nelvo --check tells why" : error);
  open_port(o, port[sel_port - 1]);
  init_port();
  registers shown = read_registers();
  const bool live = isatty(0) && isatty(1) && keys_readable();
  show(shown, live, false);
  if (!live) return 0;
  expect_keys();
  for (;;) {
    rest_until_key(0.02);  // fifty looks a second: a change shows at once, at little cost
    while (key_waiting()) {
      const int key = read_key();
      if (key == 'q' || key == 'Q' || key == key_esc || key < 0) return 0;
      if (key >= '0' && key <= '7') outportb(port_adr, uint8_t(inportb(port_adr) ^ (1u << (key - '0'))));
    }
    const registers now = read_registers();
    if (now == shown) continue;
    shown = now;
    show(shown, true, true);
  }
}

}  // namespace nelvo
