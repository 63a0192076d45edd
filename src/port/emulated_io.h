// The emulated cable (or the cable on a slow bus) as a register backend:
// the device model plugged in under the register interface.
#pragma once
#include "emulator/cable.h"
#include "emulator/timed_cable.h"
#include "port/io.h"

namespace nelvo {

template <class device>
class emulated_io final : public port_io {
 public:
  explicit emulated_io(device& wire) : wire_(wire) {}
  uint8_t read(uint16_t address) override { return wire_.read(address); }
  void write(uint16_t address, uint8_t value) override { wire_.write(address, value); }
  // A slow bus takes its time for every read: no wait is cut short there.
  long reads_until_settled(long budget) const override {
    if constexpr (requires { wire_.reads_until_settled(budget); }) return wire_.reads_until_settled(budget);
    return budget;
  }
  void skip_reads(uint16_t address, long count) override {
    if constexpr (requires { wire_.skip_reads(address, count); }) wire_.skip_reads(address, count);
  }

 private:
  device& wire_;
};

}  // namespace nelvo
