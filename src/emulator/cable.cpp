#include "emulator/cable.h"

namespace nelvo {

namespace {
constexpr uint8_t nothing_there = 0xFF;  // an address no port decodes
}  // namespace

cable::cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
             unit_link* link, const cable_faults& faults)
    : unit_at_(unit_at), cabled_(&nowhere_), unit_(options, link) {
  route(faults);
  for (int i = 0; i < 4; ++i) ports_[i].base = ports[i];
  for (auto& p : ports_)
    if (p.base != 0 && p.base == unit_at && cabled_ == &nowhere_) cabled_ = &p;
  if (cabled_ == &nowhere_) unit_at_ = 0;  // no port decodes 0 to 2
}

// The tables of what each end sees: for every value of a register, the
// levels at the far end line by line through the faults (a sound cable:
// the levels as driven); and the held lines, which both ends see.
void cable::route(const cable_faults& faults) {
  using kind = lines::fault_kind;
  for (size_t r = 0; r < 3; ++r) keep_[r] = 0xFF, value_[r] = 0;
  for (const lines::line& l : lines::all) {
    const kind is = faults.of(l).is;
    if (!lines::held(is)) continue;
    const auto r = size_t(l.in);
    keep_[r] &= uint8_t(~l.bit);
    if ((is == kind::held_high) != l.inverted) value_[r] |= l.bit;
  }
  // A value's bit of line l as a level; a level back as that register's bit.
  auto level_in = [](const lines::line& l, unsigned value) { return lines::level(l, uint8_t(value)); };
  auto bit_of = [](const lines::line& l, bool high) { return high != l.inverted ? l.bit : uint8_t(0); };
  const uint8_t pull_bits = lines::nAutoFd.bit | lines::nSelectIn.bit;
  for (unsigned v = 0; v < 256; ++v) {
    uint8_t data = 0, control = 0, status = 0, pulls = 0;
    for (const lines::line& l : lines::all) {
      const bool held = lines::held(faults.of(l).is);
      switch (lines::side_of(l)) {
        case lines::line_side::pc: {
          // The unit sees the PC's line through the cable, as a level.
          const bool high = faults.far_level(l, [&](const lines::line& from) { return level_in(from, v); });
          if (l.in == lines::reg::data) data |= high ? l.bit : 0;
          else control |= high ? l.bit : 0;
          break;
        }
        case lines::line_side::unit_status:
          // The PC sees the unit's status levels (v as levels) as register
          // bits; a held line is the PC's own read's to hold.
          if (!held)
            status |= bit_of(l, faults.far_level(l, [&](const lines::line& from) { return bool(v & from.bit); }));
          break;
        case lines::line_side::unit_pull:
          // What either end pulls low (v as register bits, 1 a pull) as
          // the other end sees it; a held line is no one's pull.
          if (!held && !faults.far_level(l, [&](const lines::line& from) { return !(v & from.bit); }))
            pulls |= l.bit;
          break;
      }
    }
    // The unit takes the control lines as levels: the open-collector ones
    // let go high (their pulls are told apart, the same both ways).
    data_at_unit_[v] = data;
    control_at_unit_[v] = uint8_t(control | pull_bits);
    pulls_across_[v] = pulls;
    status_at_pc_[v] = status;
  }
}

cable::port_registers* cable::port_at(uint16_t address, int& offset) {
  for (auto& p : ports_) {
    if (p.base != 0 && address >= p.base && address < p.base + 3) {
      offset = address - p.base;
      return &p;
    }
  }
  return nullptr;
}

// A port with no unit on it: every line at its rest level.
uint8_t cable::read_uncabled(uint16_t address) {
  int offset = 0;
  port_registers* p = port_at(address, offset);
  if (p == nullptr) return nothing_there;
  if (offset == 0) return p->data;
  if (offset == 1) return unit::status_unused | (unit::status_rest ^ status_inverted);
  return control_unused | (p->control & control_written);
}

void cable::write_uncabled(uint16_t address, uint8_t value) {
  int offset = 0;
  port_registers* p = port_at(address, offset);
  // Writes to the status register are dropped.
  if (p == nullptr || offset == 1) return;
  (offset == 0 ? p->data : p->control) = value;
}

}  // namespace nelvo
