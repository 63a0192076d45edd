// The emulated printer ports and the cable to the unit: the three registers
// of each port, as a PC reads and writes them.
#pragma once
#include <array>
#include <cstdint>

#include "emulator/unit.h"

namespace nelvo {

class cable {
 public:
  // ports: the base addresses of the emulated ports (0: none);
  // unit_at: the base address the unit is cabled to.
  cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
        unit_link* link);

  uint8_t read(uint16_t address);
  void write(uint16_t address, uint8_t value);

  const unit& target() const { return unit_; }

 private:
  struct port_registers {
    uint16_t base = 0;
    uint8_t data = 0;
    uint8_t control = 0;
  };
  port_registers* port_at(uint16_t address, int& offset);

  std::array<port_registers, 4> ports_{};
  uint16_t unit_at_;
  unit unit_;
};

}  // namespace nelvo
