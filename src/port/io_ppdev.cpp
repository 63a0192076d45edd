/*
 * Drives a printer port through the kernel's ppdev device, for use without direct port access.
 * claim turns a base address into a slot of the kernel's table, opens that slot's device and takes
 * it exclusively; read and write then turn each address into the ioctl of its register. The
 * file-wide pointer claimed lets the exit hook find the backend and release it. ppdev_available
 * only tries to open devices and claims none.
 */
#include "port/io_ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "port/kernel_ports.h"

namespace nelvo {

namespace {

ppdev_io* claimed = nullptr;  // the backend that holds a port, for the exit

std::string device_name(const std::string& dev, int n) {
  return dev + "/parport" + std::to_string(n);
}

std::string open_failure(const std::string& name, int error_number) {
  std::string cause = name + ": " + std::strerror(error_number);
  if (error_number == ENOENT || error_number == ENODEV || error_number == ENXIO)
    return cause + "; load the ppdev module (modprobe ppdev)";
  if (error_number == EACCES || error_number == EPERM)
    return cause + "; join group lp (or run as root)";
  return cause;
}

void release_claimed() {
  if (claimed) claimed->release();
}

}  // namespace

void ppdev_io::release() {
  // A negative device_ means nothing is held, so the exit hook and the destructor may both call
  // this and the second call does nothing.
  if (device_ < 0) return;
  ioctl(device_, PPRELEASE);
  close(device_);
  device_ = -1;
  claimed = nullptr;
}

uint8_t ppdev_io::read(uint16_t address) {
  unsigned char value = 0;
  // The offset from the base picks the register: with base 0x378, 0x379 is status and 0x37A falls
  // to default, control.
  switch (address - claimed_base_) {
    case 0: ioctl(device_, PPRDATA, &value); break;
    case 1: ioctl(device_, PPRSTATUS, &value); break;
    default: ioctl(device_, PPRCONTROL, &value); break;
  }
  return value;
}

void ppdev_io::write(uint16_t address, uint8_t value) {
  unsigned char byte = value;
  // A write to the status address, base + 1, matches neither branch and is dropped.
  if (address == claimed_base_)
    ioctl(device_, PPWDATA, &byte);
  else if (address == claimed_base_ + 2)
    ioctl(device_, PPWCONTROL, &byte);
}

bool ppdev_io::claim(uint16_t base, std::string& error) {
  // The slot's index is also the N of parportN; n reaches 4 when no slot holds base.
  int n = 0;
  while (n < 4 && bases_[n] != base) ++n;
  if (n == 4) {
    char text[80];
    std::snprintf(text, sizeof text, "the kernel lists no parport device at 0x%x", unsigned(base));
    error = text;
    return false;
  }
  std::string name = device_name(dev_, n);
  device_ = open(name.c_str(), O_RDWR);
  if (device_ < 0) {
    error = open_failure(name, errno);
    return false;
  }
  // PPEXCL must precede PPCLAIM, since exclusive access is settled when the port is claimed. If it
  // fails, PPCLAIM is not tried and errno keeps its cause.
  if (ioctl(device_, PPEXCL) != 0 || ioctl(device_, PPCLAIM) != 0) {
    error = name + " is held by another driver (" + std::strerror(errno) +
            "); unload the printer driver (rmmod lp) and try again";
    close(device_);
    device_ = -1;
    return false;
  }
  claimed_base_ = base;
  claimed = this;
  on_every_exit(release_claimed);
  return true;
}

bool ppdev_available(std::string& error, const std::string& table_root, const std::string& dev) {
  std::array<uint16_t, 4> bases = parport_bases(table_root);
  // This text stands only if every slot is 0; otherwise the last failed open replaces it.
  error = no_kernel_port;
  for (int n = 0; n < 4; ++n) {
    if (bases[n] == 0) continue;
    std::string name = device_name(dev, n);
    int fd = open(name.c_str(), O_RDWR);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    error = open_failure(name, errno);
  }
  return false;
}

}  // namespace nelvo
