// Direct x86 port I/O: inb and outb on the three registers of the chosen
// port, which ioperm opens and nothing else.
#pragma once
#include <string>

#include "port/io.h"

namespace nelvo {

class direct_io final : public port_io {
 public:
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  // Opens the three registers of the port at base.
  bool claim(uint16_t base, std::string& error) override;
};

// Where a first printer port usually sits: the address port I/O is tried
// on when no table lists a port.
constexpr uint16_t usual_port = 0x378;

// Whether this process may use port I/O at all (tried on base, then given
// back); false with the cause and the way out (ppdev: the way to ppdev).
bool direct_io_allowed(uint16_t probe_base, std::string& error, const char* ppdev = "use --ppdev");

// What stands in the way of port I/O, for a message: the kernel lockdown,
// or an empty text.
constexpr const char* kernel_lockdown = "/sys/kernel/security/lockdown";
std::string lockdown_cause(const char* lockdown_file = kernel_lockdown);

// Why ioperm refused (error_number), and the way out: no port I/O in this
// kernel or container, a locked-down kernel, root without CAP_SYS_RAWIO,
// or a user without it. root: the process runs as root; ppdev: the way to
// ppdev, as ppdev_way tells it.
std::string direct_refusal(int error_number, bool root,
                           const char* lockdown_file = kernel_lockdown,
                           const char* ppdev = "use --ppdev");

}  // namespace nelvo
