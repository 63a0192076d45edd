// Linux ppdev: printer ports 1 to 4 are /dev/parport0 to /dev/parport3, one
// ioctl per register access. The kernel answers a control-register read
// with the last value written, so the unit's control lines are not seen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "port/io.h"

namespace nelvo {

class ppdev_io final : public port_io {
 public:
  // bases: the kernel's table, parport0 to parport3; the devices in dev.
  explicit ppdev_io(std::array<uint16_t, 4> bases, std::string dev = "/dev")
      : bases_(bases), dev_(std::move(dev)) {}
  ~ppdev_io() override { release(); }
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  // Opens /dev/parportN of the port whose base address is base (N from the
  // table), and claims it for this process alone until it ends.
  bool claim(uint16_t base, std::string& error) override;
  // Gives the port back; what a signal may run too.
  void release();

 private:
  std::array<uint16_t, 4> bases_;
  std::string dev_;
  int device_ = -1;  // the claimed /dev/parportN
  uint16_t claimed_base_ = 0;
};

// Whether a /dev/parportN of a port in the kernel's table can be opened;
// false with the cause and the way out (no driver, no ppdev, no right).
bool ppdev_available(std::string& error, const std::string& table_root = "/proc/sys/dev/parport",
                     const std::string& dev = "/dev");

}  // namespace nelvo
