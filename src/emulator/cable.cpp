#include "emulator/cable.h"

namespace nelvo {

namespace {
constexpr uint8_t nothing_there = 0xFF;  // an address no port decodes
}  // namespace

cable::cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
             unit_link* link, const stuck_lines& stuck)
    : unit_at_(unit_at), cabled_(&nowhere_), unit_(options, link) {
  for (size_t r = 0; r < 3; ++r) {
    keep_[r] = uint8_t(~stuck.held[r]);
    value_[r] = stuck.value[r];
  }
  for (int i = 0; i < 4; ++i) ports_[i].base = ports[i];
  for (auto& p : ports_)
    if (p.base != 0 && p.base == unit_at && cabled_ == &nowhere_) cabled_ = &p;
  if (cabled_ == &nowhere_) unit_at_ = 0;  // no port decodes 0 to 2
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
  if (p == nullptr || offset == 1) return;
  (offset == 0 ? p->data : p->control) = value;
}

}  // namespace nelvo
