#include "port/watched_io.h"

#include <algorithm>

#include "lines/registers.h"
#include "port/port.h"

namespace nelvo {

uint8_t watched_io::read(uint16_t address) {
  const uint8_t value = inner_.read(address);
  look(address, value);
  return value;
}

void watched_io::write(uint16_t address, uint8_t value) {
  inner_.write(address, value);
  if (address == port_adr2) control_written_ = value;
  if (address == port_adr && read_back_data) {
    data_tried_.push_back(value);
    compare(lines::reg::data, value, inner_.read(address));
  } else if (address == port_adr2 && read_back_control && !(value & control_init)) {
    look(address, inner_.read(address));  // the handshake pulse: init driven low
  }
}

// The levels a read shows: the unit's status lines; on a control register
// that shows its lines, auto-feed and select-in, and the PC's strobe and
// init against what was written.
void watched_io::look(uint16_t address, uint8_t value) {
  lines::reg r;
  if (address == port_adr1)
    r = lines::reg::status;
  else if (address == port_adr2 && control_readable_)
    r = lines::reg::control;
  else
    return;
  for (const lines::line& l : lines::all)
    if (l.in == r) seen_[index(l)][lines::level(l, value)] = true;
  if (r == lines::reg::control) compare(r, control_written_, value);
}

// The PC's own lines of register r: read back as written?
void watched_io::compare(lines::reg r, uint8_t written, uint8_t back) {
  for (const lines::line& l : lines::all) {
    if (l.in != r || lines::open_collector(l) || !((written ^ back) & l.bit)) continue;
    const misread m{&l, lines::level(l, written)};
    if (std::find(misreads_.begin(), misreads_.end(), m) == misreads_.end()) misreads_.push_back(m);
  }
}

}  // namespace nelvo
