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

  [[gnu::always_inline]] uint8_t read(uint16_t address) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return read_uncabled(address);
    unit_.on_read();
    if (offset == 1) return status_unused | (unit_.status_levels() ^ status_inverted);
    // Auto-feed and select-in are open-collector and inverted: a bit the PC
    // writes as 1 holds its line low whatever the unit does, and a line the
    // unit pulls low reads as 1.
    if (offset == 2) return control_unused | (cabled_->control & control_written) | unit_.pulled_low();
    return cabled_->data;
  }
  [[gnu::always_inline]] void write(uint16_t address, uint8_t value) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return write_uncabled(address, value);
    if (offset == 0) {
      cabled_->data = value;
      // With the direction bit set the data lines are inputs: nothing of
      // what the PC writes reaches the unit.
      if (!(cabled_->control & lines::control_direction)) unit_.on_data(value);
    } else if (offset == 2) {
      cabled_->control = value;
      unit_.on_control(value ^ control_inverted);
    }
  }

  // After how many reads no line can change before the PC's next write.
  [[gnu::always_inline]] long reads_until_settled(long budget) const {
    long reads = unit_.reads_until_quiet();
    return reads < budget ? reads : budget;
  }
  // Reads that can show nothing new: counted by the unit all the same.
  void skip_reads(uint16_t address, long count) {
    if (uint16_t(address - unit_at_) <= 2) unit_.count_reads(count);
  }

  // The PC's register accesses of the unit's port so far, as the unit
  // counts them, skipped reads included: what a real port would have taken
  // time for.
  unsigned long long accesses() const { return unit_.accesses(); }

 private:
  struct port_registers {
    uint16_t base = 0;
    unsigned data = 0;  // register bytes held wide: stores of them alias nothing
    unsigned control = 0;
  };
  port_registers* port_at(uint16_t address, int& offset);
  uint8_t read_uncabled(uint16_t address);
  void write_uncabled(uint16_t address, uint8_t value);

  // Register bits against line levels: the port's inversions.
  static constexpr uint8_t status_inverted = lines::inverted_bits(lines::reg::status);
  static constexpr uint8_t control_inverted = lines::inverted_bits(lines::reg::control);
  static_assert((control_inverted & (lines::nAutoFd.bit | lines::nSelectIn.bit)) == (lines::nAutoFd.bit | lines::nSelectIn.bit));
  static constexpr uint8_t status_unused = 0x07;    // status bits 0-2 read high
  static constexpr uint8_t control_unused = 0xC0;   // control bits 6-7 read high
  static constexpr uint8_t control_written = 0x3F;  // bits 0-5, as the PC wrote them

  std::array<port_registers, 4> ports_{};
  uint16_t unit_at_;
  port_registers* cabled_;  // the port the unit hangs on
  port_registers nowhere_;  // stands for it when the unit hangs on no port
  unit unit_;
};

}  // namespace nelvo
