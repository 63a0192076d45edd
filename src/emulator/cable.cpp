#include "emulator/cable.h"

namespace nelvo {

namespace {
constexpr uint8_t status_unused = 0x07;    // status bits 0-2 read high
constexpr uint8_t control_unused = 0xC0;   // control bits 6-7 read high
constexpr uint8_t control_written = 0x35;  // strobe, init, irq enable, direction
constexpr uint8_t nothing_there = 0xFF;    // an address no port decodes
}  // namespace

cable::cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
             unit_link* link)
    : unit_at_(unit_at), unit_(options, link) {
  for (int i = 0; i < 4; ++i) ports_[i].base = ports[i];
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

uint8_t cable::read(uint16_t address) {
  int offset = 0;
  port_registers* p = port_at(address, offset);
  if (p == nullptr) return nothing_there;
  bool cabled = p->base == unit_at_;
  if (cabled) unit_.on_read();
  switch (offset) {
    case 0:
      return p->data;
    case 1:
      return status_unused | (cabled ? unit_.status_bits() : line::status_rest);
    default:
      return control_unused | (p->control & control_written) |
             (cabled ? unit_.control_bits() : 0);
  }
}

void cable::write(uint16_t address, uint8_t value) {
  int offset = 0;
  port_registers* p = port_at(address, offset);
  if (p == nullptr || offset == 1) return;
  bool cabled = p->base == unit_at_;
  if (offset == 0) {
    p->data = value;
    if (cabled) unit_.on_data(value);
  } else {
    p->control = value;
    if (cabled) unit_.on_control(value);
  }
}

}  // namespace nelvo
