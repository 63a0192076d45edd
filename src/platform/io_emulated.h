// The emulated cable as a register backend.
#pragma once
#include "emulator/cable.h"
#include "platform/io.h"

namespace nelvo {

class emulated_io final : public port_io {
 public:
  explicit emulated_io(cable& wire) : wire_(wire) {}
  uint8_t read(uint16_t address) override { return wire_.read(address); }
  void write(uint16_t address, uint8_t value) override { wire_.write(address, value); }

 private:
  cable& wire_;
};

}  // namespace nelvo
