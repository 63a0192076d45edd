// The emulated printer ports and the cable to the unit: the three registers
// of each port, as a PC reads and writes them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/unit.h"

namespace nelvo {

// Lines of the cable held at a level whatever either end drives (a short
// to ground or to the supply, a broken wire with a pull-up), as register
// bits: of each register, the bits held, and the value they read as.
struct stuck_lines {
  std::array<uint8_t, 3> held{};  // by register: data, status, control
  std::array<uint8_t, 3> value{};
  // Holds line l at level (true: high).
  void hold(const lines::line& l, bool level) {
    const auto r = size_t(l.in);
    held[r] |= l.bit;
    value[r] = uint8_t((value[r] & ~l.bit) | (level != l.inverted ? l.bit : 0));
  }
};

class cable {
 public:
  // ports: the base addresses of the emulated ports (0: none);
  // unit_at: the base address the unit is cabled to; stuck: its lines held.
  cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
        unit_link* link, const stuck_lines& stuck = {});

  [[gnu::always_inline]] uint8_t read(uint16_t address) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return read_uncabled(address);
    unit_.on_read();
    if (offset == 1) return uint8_t(unit_.noise() | held(1, unit_.status_levels() ^ status_inverted));
    // Auto-feed and select-in are open-collector and inverted: a bit the PC
    // writes as 1 holds its line low whatever the unit does, and a line the
    // unit pulls low reads as 1.
    if (offset == 2) return control_unused | held(2, (cabled_->control & control_written) | unit_.pulled_low());
    return held(0, cabled_->data);
  }
  [[gnu::always_inline]] void write(uint16_t address, uint8_t value) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return write_uncabled(address, value);
    if (offset == 0) {
      cabled_->data = value;
      // With the direction bit set the data lines are inputs: nothing of
      // what the PC writes reaches the unit.
      if (!(cabled_->control & lines::control_direction)) unit_.on_data(held(0, value));
    } else if (offset == 2) {
      cabled_->control = value;
      unit_.on_control(held(2, value) ^ control_inverted, value & (lines::nAutoFd.bit | lines::nSelectIn.bit));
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
  // A register's bits as the lines show them: the held ones at their level.
  [[gnu::always_inline]] uint8_t held(int r, unsigned bits) const {
    return uint8_t((bits & keep_[r]) | value_[r]);
  }
  port_registers* port_at(uint16_t address, int& offset);
  uint8_t read_uncabled(uint16_t address);
  void write_uncabled(uint16_t address, uint8_t value);

  // Register bits against line levels: the port's inversions.
  static constexpr uint8_t status_inverted = lines::inverted_bits(lines::reg::status);
  static constexpr uint8_t control_inverted = lines::inverted_bits(lines::reg::control);
  static_assert((control_inverted & (lines::nAutoFd.bit | lines::nSelectIn.bit)) == (lines::nAutoFd.bit | lines::nSelectIn.bit));
  static constexpr uint8_t control_unused = 0xC0;   // control bits 6-7 read high
  static constexpr uint8_t control_written = 0x3F;  // bits 0-5, as the PC wrote them

  // By register, the bits that no stuck line holds, and the held ones'
  // value; held wide, as the registers below, so that they alias nothing.
  unsigned keep_[3], value_[3];
  std::array<port_registers, 4> ports_{};
  uint16_t unit_at_;
  port_registers* cabled_;  // the port the unit hangs on
  port_registers nowhere_;  // stands for it when the unit hangs on no port
  unit unit_;
};

}  // namespace nelvo
