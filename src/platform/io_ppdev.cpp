/*
 * Reaches a printer port through the kernel's ppdev device. A base address is looked up in the
 * parport table, the device of the same number is opened and claimed, and register accesses become
 * ioctls on it. The descriptor and the base are shared state, so a claim must succeed before the
 * first read or write.
 */
#include "platform/io_ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/process.h"

namespace nelvo {

namespace {

int device = -1;  // the claimed /dev/parportN
uint16_t claimed_base = 0;

void release_port() {
  if (device < 0) return;
  ioctl(device, PPRELEASE);
  close(device);
  // A further call then finds nothing to release.
  device = -1;
}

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

}  // namespace

uint8_t ppdev_io::read(uint16_t address) {
  unsigned char value = 0;
  // With base 0x378, 0x378 reads data, 0x379 status, and any other address control.
  switch (address - claimed_base) {
    case 0: ioctl(device, PPRDATA, &value); break;
    case 1: ioctl(device, PPRSTATUS, &value); break;
    default: ioctl(device, PPRCONTROL, &value); break;
  }
  return value;
}

void ppdev_io::write(uint16_t address, uint8_t value) {
  unsigned char byte = value;
  // Only data and control can be written; a write to base + 1, the status register, is dropped.
  if (address == claimed_base)
    ioctl(device, PPWDATA, &byte);
  else if (address == claimed_base + 2)
    ioctl(device, PPWCONTROL, &byte);
}

std::array<uint16_t, 4> parport_bases(const std::string& root) {
  std::array<uint16_t, 4> bases = {0, 0, 0, 0};
  for (int n = 0; n < 4; ++n) {
    std::ifstream in(root + "/parport" + std::to_string(n) + "/base-addr");
    std::string first;
    if (!(in >> first)) continue;
    char* end = nullptr;
    unsigned long value = std::strtoul(first.c_str(), &end, 10);
    // The whole word must be decimal and fit 16 bits: 888 gives 0x378, while the text 0x378 stops
    // at the x and leaves the entry 0.
    if (*end == 0 && value > 0 && value <= 0xFFFF) bases[n] = uint16_t(value);
  }
  return bases;
}

bool claim_ppdev_port(uint16_t base, std::string& error) {
  return claim_ppdev_port_in(base, error, "/proc/sys/dev/parport", "/dev");
}

bool claim_ppdev_port_in(uint16_t base, std::string& error, const std::string& table_root,
                         const std::string& dev) {
  std::array<uint16_t, 4> bases = parport_bases(table_root);
  int n = 0;
  while (n < 4 && bases[n] != base) ++n;
  if (n == 4) {
    error = "no parport device has the base address " + std::to_string(base);
    return false;
  }
  std::string name = device_name(dev, n);
  device = open(name.c_str(), O_RDWR);
  if (device < 0) {
    error = open_failure(name, errno);
    return false;
  }
  // PPEXCL takes effect when the port is claimed, so it has to come before PPCLAIM.
  if (ioctl(device, PPEXCL) != 0 || ioctl(device, PPCLAIM) != 0) {
    error = name + " is held by another driver (" + std::strerror(errno) +
            "); unload the printer driver (rmmod lp) and try again";
    close(device);
    device = -1;
    return false;
  }
  claimed_base = base;
  // Registered only once the port is held; the failures above close the device themselves.
  on_every_exit(release_port);
  return true;
}

bool ppdev_available(std::string& error, const std::string& dev) {
  std::string tried;
  for (int n = 0; n < 4; ++n) {
    std::string name = device_name(dev, n);
    int fd = open(name.c_str(), O_RDWR);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    // The cause reported is that of parport0, even when the later numbers fail differently.
    if (n == 0) tried = open_failure(name, errno);
  }
  error = tried;
  return false;
}

}  // namespace nelvo
