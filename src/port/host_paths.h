// Where the host keeps what the real backends read: physical memory, the
// kernel's parport table, the device nodes and the lockdown state; and
// whether the kernel lets this process use port I/O. Tests point them at a
// scratch directory, and stand in for the kernel.
#pragma once
#include <cstdint>
#include <string>

namespace nelvo {

struct host_paths {
  std::string mem = "/dev/mem";
  std::string parport = "/proc/sys/dev/parport";  // parportN/base-addr
  std::string dev = "/dev";                       // parportN
  std::string lockdown = "/sys/kernel/security/lockdown";
  // Whether port I/O may be had, in a test's stead; none: the kernel is asked.
  bool (*port_io_allowed)(uint16_t base, std::string& error) = nullptr;
  std::string pci = "/sys/bus/pci/devices";  // each card's class and resource
  std::string usb = "/sys/class/usbmisc";    // lpN: a USB printer adapter
};

}  // namespace nelvo
