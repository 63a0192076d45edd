// The emulated printer ports and the cable to the unit: the three registers
// of each port, as a PC reads and writes them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/cable_faults.h"
#include "emulator/unit.h"

namespace nelvo {

class cable {
 public:
  // ports: the base addresses of the emulated ports (0: none);
  // unit_at: the base address the unit is cabled to; faults: of its cable.
  cable(std::array<uint16_t, 4> ports, uint16_t unit_at, unit_options options,
        unit_link* link, const cable_faults& faults = {});

  [[gnu::always_inline]] uint8_t read(uint16_t address) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return read_uncabled(address);
    unit_.on_read();
    if (offset == 1) return uint8_t(unit_.noise() | held(1, status_at_pc_[unit_.status_levels()]));
    // Auto-feed and select-in are open-collector and inverted: a bit the PC
    // writes as 1 holds its line low whatever the unit does, and a line the
    // unit pulls low reads as 1.
    if (offset == 2) return control_unused | held(2, (cabled_->control & control_written) | pulls_across_[unit_.pulled_low()]);
    return held(0, cabled_->data);
  }
  [[gnu::always_inline]] void write(uint16_t address, uint8_t value) {
    unsigned offset = uint16_t(address - unit_at_);
    if (offset > 2) return write_uncabled(address, value);
    if (offset == 0) {
      cabled_->data = value;
      // With the direction bit set the data lines are inputs: nothing of
      // what the PC writes reaches the unit.
      if (!(cabled_->control & lines::control_direction)) unit_.on_data(data_at_unit_[value]);
    } else if (offset == 2) {
      cabled_->control = value;
      unit_.on_control(control_at_unit_[value], pulls_across_[value & (lines::nAutoFd.bit | lines::nSelectIn.bit)]);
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
  // A register's bits as the PC's end reads them: the held lines at their level.
  [[gnu::always_inline]] uint8_t held(int r, unsigned bits) const {
    return uint8_t((bits & keep_[r]) | value_[r]);
  }
  void route(const cable_faults& faults);
  port_registers* port_at(uint16_t address, int& offset);
  uint8_t read_uncabled(uint16_t address);
  void write_uncabled(uint16_t address, uint8_t value);

  // Register bits against line levels: the port's inversions.
  static constexpr uint8_t status_inverted = lines::inverted_bits(lines::reg::status);
  static constexpr uint8_t control_inverted = lines::inverted_bits(lines::reg::control);
  static_assert((control_inverted & (lines::nAutoFd.bit | lines::nSelectIn.bit)) == (lines::nAutoFd.bit | lines::nSelectIn.bit));
  static constexpr uint8_t control_unused = 0xC0;   // control bits 6-7 read high
  static constexpr uint8_t control_written = 0x3F;  // bits 0-5, as the PC wrote them

  // By register, the bits that no held line holds, and the held ones'
  // value; held wide, as the registers below, so that they alias nothing.
  unsigned keep_[3], value_[3];
  // What each end sees of what the other drives, through the cable's
  // faults: the unit, of the data and control values the PC writes (the
  // levels of the data lines, of nStrobe and nInit, and the PC's pulls on
  // the open-collector lines); the PC, of the unit's status levels (as
  // register bits, held lines aside) and of the lines it pulls low.
  uint8_t data_at_unit_[256], control_at_unit_[256], pulls_across_[256];
  uint8_t status_at_pc_[256];
  std::array<port_registers, 4> ports_{};
  uint16_t unit_at_;
  port_registers* cabled_;  // the port the unit hangs on
  port_registers nowhere_;  // stands for it when the unit hangs on no port
  unit unit_;
};

}  // namespace nelvo
