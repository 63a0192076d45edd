#include "console/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/host.h"
#include "lines/budgets.h"
#include "lines/fields.h"
#include "lines/lines.h"
#include "link/buffer.h"
#include "link/in32k.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "platform/clock.h"
#include "platform/firmware.h"
#include "platform/io.h"
#include "platform/io_ppdev.h"
#include "platform/kernel_ports.h"
#include "platform/pci_cards.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "port/registers.h"
#include "text/grouped.h"
#include "text/shown.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

namespace {

// The findings that are faults, each in words that name the line when one
// is at fault; the verdict tells the first.
std::vector<std::string> faults;

void finding(const std::string& text) { con_print("%s\n", text.c_str()); }

void fault(const std::string& text, const std::string& summary) {
  finding(text);
  faults.push_back(summary);
}

const char* level_name(bool high) { return high ? "high" : "low"; }

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Names joined as a person lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// --- Where the port comes from, and what stands in the way ---

std::string table_words(const std::array<uint16_t, 4>& words) {
  std::string text;
  for (uint16_t w : words) {
    if (!text.empty()) text += ',';
    text += hex(w);
  }
  return text;
}

// The host's tables, drivers and rights, for the real backends.
void tell_the_host(const host_options& o, const host_paths& paths) {
  std::array<uint16_t, 4> firmware{};
  std::string error;
  std::vector<uint16_t> ignored;
  if (firmware_port_table(paths, firmware, ignored, error))
    finding("firmware's table: " + table_words(firmware));
  else
    finding("firmware's table: cannot be read: " + error);
  for (uint16_t word : ignored) finding("firmware's table: " + hex(word) + " is no printer port's address, ignored");
  const std::array<uint16_t, 4> kernel = parport_bases(paths.parport);
  std::vector<std::string> bound;
  for (int n = 0; n < 4; ++n) {
    if (kernel[size_t(n)] == 0) continue;
    const std::string modes = parport_modes(paths.parport, n);
    bound.push_back("parport" + std::to_string(n) + " at " + hex(kernel[size_t(n)]) +
                    (modes.empty() ? "" : " (modes " + modes + ")"));
  }
  if (!bound.empty()) {
    finding("kernel's table: " + listed(bound));
  } else {
    finding(std::string("kernel's table: no port: ") + no_kernel_port);
    for (const pci_card& card : parallel_cards(paths.pci)) {
      std::vector<std::string> ranges;
      for (const io_range& r : card.io) ranges.push_back(hex(r.first) + "-" + hex(r.last));
      finding("PCI parallel card " + card.slot + ": I/O " + (ranges.empty() ? "none" : listed(ranges)) +
              (card.io.empty() ? "" : "; try --ports=" + hex(card.io[0].first) + ",0,0,0"));
    }
    for (const std::string& lp : usb_printers(paths.usb))
      finding("USB printer adapter " + lp + ": the usblp driver sends it a stream of bytes to print; it cannot "
              "move the lines one by one, as the unit's handshake needs");
  }
  // Port I/O is tried only on a port that may be opened.
  if (o.use != backend::ppdev && ports_allowed(o, paths, error)) {
    const uint16_t probe = o.ports_given ? o.ports[0] : firmware[0] ? firmware[0] : kernel[0] ? kernel[0] : 0x378;
    if (port_io_allowed(paths, probe, error))
      finding("direct I/O: allowed");
    else
      finding("direct I/O: refused: " + error);
  }
  if (o.use != backend::direct && !bound.empty()) {
    if (ppdev_available(error, paths.parport, paths.dev))
      finding("ppdev: a device of the kernel's table opens");
    else
      finding("ppdev: " + error);
  }
}

void tell_the_emulated_cable(const host_options& o) {
  std::vector<std::string> held;
  for (const lines::line& l : lines::all) {
    const auto r = size_t(l.in);
    if (o.cable_stuck.held[r] & l.bit) held.push_back(std::string(l.name) + " " +
                                                      level_name(lines::level(l, o.cable_stuck.value[r])));
  }
  finding("emulated cable: " + (held.empty() ? std::string("every line free") : "held: " + listed(held)));
}

// --- The cost of one access ---

// The median time of one access, in ns, over runs of a hundred.
template <class access>
double median_ns(access&& one) {
  constexpr int runs = 101, per_run = 100;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const double start = clock_seconds();
    for (int i = 0; i < per_run; ++i) one();
    times.push_back((clock_seconds() - start) / per_run * 1e9);
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

std::string duration(double seconds) {
  char text[32];
  if (seconds >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else
    std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
  return text;
}

void measure_accesses() {
  const double read = median_ns([] { (void)inportb(port_adr1); });
  const double write = median_ns([] { outportb(port_adr, data_taken); });
  char text[200];
  std::snprintf(text, sizeof text, "access: a status read takes %.0f ns, a data write %.0f ns (the median of 101 runs "
                "of 100)", read, write);
  finding(text);
  finding("budgets: a handshake's " + text::grouped(sync_budget) + " reads last " +
          duration(double(sync_budget) * read * 1e-9) + ", a byte's " + text::grouped(byte_budget) + " reads " +
          duration(double(byte_budget) * read * 1e-9));
  const double up = 1e9 / (2 * write + read) / 1024, down = 1e9 / (4 * read + 2 * write) / 1024;
  finding("speed: at most " + text::grouped((long long)up) + " KB/s up (two writes and a read a byte), " +
          text::grouped((long long)down) + " KB/s down (four reads and two writes)");
}

// --- The lines at rest ---

// The unit's lines, the nibble's in the order of its bits first.
constexpr const lines::line* status_lines[] = {&lines::nError, &lines::Select, &lines::PE, &lines::nAck,
                                               &lines::Busy};

void check_status_at_rest() {
  const uint8_t status = inportb(port_adr1);
  std::vector<std::string> levels, low;
  for (const lines::line* l : status_lines) {
    const bool high = lines::level(*l, status);
    levels.push_back(std::string(l->name) + " " + level_name(high));
    if (!high) low.push_back(l->name);
  }
  if (low.empty()) {
    finding("status lines at rest: " + listed(levels) + ", as a unit at rest shows them in either mode");
    return;
  }
  fault("status lines at rest: " + listed(levels) + "; a unit at rest holds every one high, in either mode",
        listed(low) + (low.size() == 1 ? " is" : " are") + " held low");
}

// Writes each value to the register at address and reads it back; names
// every line of reg that did not read as written.
void check_read_back(lines::reg in, uint16_t address, std::initializer_list<uint8_t> values, const char* what,
                     uint8_t rest) {
  std::vector<std::string> wrong;
  for (const lines::line& l : lines::all) {
    if (l.in != in) continue;
    for (uint8_t v : values) {
      outportb(address, v);
      const uint8_t back = inportb(address);
      if ((back ^ v) & l.bit) {
        wrong.push_back(std::string(l.name) + " stays " + level_name(lines::level(l, back)) + " when driven " +
                        level_name(lines::level(l, v)));
        break;
      }
    }
  }
  outportb(address, rest);
  if (wrong.empty()) {
    finding(std::string(what) + ": read back as written");
    return;
  }
  fault(std::string(what) + ": " + listed(wrong), listed(wrong));
}

void check_lines_at_rest(bool control_readable) {
  check_status_at_rest();
  check_read_back(lines::reg::data, port_adr, {0xAA, 0x55, 0x00}, "data lines (0xaa, 0x55, 0x00)", data_taken);
  if (!control_readable) {
    finding("control lines: not read back: ppdev answers with the kernel's copy of what was written");
    return;
  }
  // Idle, the strobe moved, the handshake pulse, the open-collector lines
  // pulled low: each line at both levels.
  check_read_back(lines::reg::control, port_adr2,
                  {control_idle, control_idle_strobe, control_pulse,
                   uint8_t(control_idle | control_autofeed | control_selectin)},
                  "control lines (0x04, 0x05, 0x00, 0x0e)", control_idle);
}

// --- The unit ---

const char* mode_name(int mode) { return mode ? "new mode" : "old mode"; }

// One handshake in mode; true when the unit answered.
bool try_handshake(int mode) {
  constexpr long late = 16 * sync_budget;  // a unit that slow is told as slow
  const bool answered = probe_handshake(mode, late) == 0;
  const handshake_record& h = last_handshake;
  const std::string budget = text::grouped(sync_budget);
  if (answered) {
    finding(std::string(mode_name(mode)) + ": answered on " + handshake_wait_of(mode, 0).on->name +
            ", its five waits missing " + text::grouped(h.reads) + " of " + budget + " reads");
    return true;
  }
  const handshake_wait w = handshake_wait_of(mode, h.waits_met);
  const std::string waited = std::string(w.on->name) + " never went " + level_name(w.high) +
                             (w.pattern < 0 ? " at rest, before the first pattern" : " for " + hex(unsigned(w.pattern)));
  if (h.late >= 0) {
    fault(std::string(mode_name(mode)) + ": no answer in time: " + w.on->name + " went " + level_name(w.high) +
              " " + text::grouped(h.late) + " reads after the budget of " + budget + " ran out",
          std::string("the unit answers too slowly in ") + mode_name(mode) + ", " + text::grouped(h.late) +
              " reads past the handshake's budget");
    return false;
  }
  finding(std::string(mode_name(mode)) + ": no answer: " + waited + " (" + text::grouped(h.reads) + " reads)");
  return false;
}

// The nibble lines that showed high in both nibbles of a byte received:
// a count of 0 shows every one low.
std::vector<std::string> high_in_both_nibbles(uint8_t byte) {
  const uint8_t both = lines::nibble_to_status(byte & byte >> 4);
  std::vector<std::string> high;
  for (const lines::line* l : status_lines)
    if (both & l->bit) high.push_back(l->name);
  return high;
}

// A download of a name no file has, as far as the file count: every line
// the link uses in mode moves.
void try_exchange(int mode) {
  const std::string title = std::string("exchange in ") + mode_name(mode) + ": ";
  const char* answer_line = (mode ? lines::Select : lines::nAutoFd).name;
  constexpr int header_size = int(sizeof fields::download_header);
  com_mode = char(mode);
  last_wait_failure = {};
  std::strcpy(file, "\"");  // a character no DOS name holds
  std::strcpy(ext, "");
  const int header_missing = send_read_header();
  const bool sent = header_missing == 0 && out_file_name() == 0;
  if (!sent) {
    const int taken = header_missing ? header_size - header_missing : header_size + field_bytes_moved;
    fault(title + "byte " + std::to_string(taken + 1) + " of the header and request was not taken: " + failed_wait(),
          "the answer on " + std::string(answer_line) + " never came: " + answer_line + " or nStrobe does not move");
    lines_at_rest();
    return;
  }
  // The line of the wait that ran out (Busy when none is known).
  const auto stopped = [&](const std::string& what) {
    fault(title + what + ": " + failed_wait(),
          std::string(last_wait_failure.on ? last_wait_failure.on->name : lines::Busy.name) + " does not move");
    lines_at_rest();
  };
  if (check_sync() != 0) return stopped("the link did not turn to receiving");
  if (in32k(buffer, 1, port_adr) != 0) return stopped("the file count did not come");
  const uint8_t count = buffer[0];
  const std::vector<std::string> high = high_in_both_nibbles(count);
  lines_at_rest();
  if (!high.empty()) {
    fault(title + "the file count read " + std::to_string(count) + " for a request of no file: " + listed(high) +
              " never went low",
          listed(high) + (high.size() == 1 ? " is" : " are") + " held high");
    return;
  }
  finding(title + std::to_string(header_size + fields::name_size) + " bytes taken, answered on " + answer_line + "; the link turned; the file count came: " +
          std::to_string(count) + (count == 0 ? "" : " (files offered for a request of no file)"));
}

std::string verdict(const std::vector<int>& answered) {
  if (!faults.empty())
    return "verdict: fault: " + faults[0] +
           (faults.size() > 1 ? "; " + std::to_string(faults.size() - 1) + " more above" : "");
  if (answered.empty())
    return std::string("verdict: fault: no unit answered in either mode: the unit is off or not on this port, or "
                       "nSelectIn (old mode) or nError (new mode) does not move; check the cable") +
           (backend_in_force() == backend::ppdev ? " (through ppdev a unit in old mode is not seen: try --direct)"
                                                      : "");
  return std::string("verdict: a unit answers in ") + mode_name(answered[0]) + ", and every line the link uses moves";
}

}  // namespace

int check_port(const host_options& o, const host_paths& paths, const char* port_word) {
  faults.clear();
  if (o.use == backend::emulate)
    tell_the_emulated_cable(o);
  else
    tell_the_host(o, paths);
  std::string error;
  if (!open_host(o, paths, error)) {
    fault("backend: " + error, error);
    finding(verdict({}));
    return 1;
  }
  if (!select_listed_port(port_word, error)) {
    fault("port: " + error, "no port to check");
    finding(verdict({}));
    return 1;
  }
  finding("port: " + std::to_string(sel_port) + " of " + std::to_string(max_port) + ", at " +
          hex(port[sel_port - 1]) + ", from " + port_table_name() + "; backend " + backend_name());
  if (!open_port(o, port[sel_port - 1], error)) {
    fault("port: " + error, error);
    finding(verdict({}));
    return 1;
  }
  init_port();
  measure_accesses();
  check_lines_at_rest(backend_in_force() != backend::ppdev);
  std::vector<int> answered;
  for (int mode : {0, 1})
    if (try_handshake(mode)) answered.push_back(mode);
  // The exchange follows a handshake of its own, in the first mode that
  // answered.
  if (!answered.empty() && probe_handshake(answered[0], 0) == 0) try_exchange(answered[0]);
  finding(verdict(answered));
  return faults.empty() && !answered.empty() ? 0 : 1;
}

}  // namespace nelvo
