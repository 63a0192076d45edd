/*
 * Reaches the port's registers with inb and outb once ioperm has opened three consecutive
 * addresses. claim keeps them open, while direct_io_allowed opens them only as a trial. When
 * ioperm fails, both pass its errno to direct_refusal, which picks the message and asks
 * lockdown_cause whether the kernel itself stands in the way. Off x86, reads give 0xFF, writes do
 * nothing and both attempts fail.
 */
#include "port/io_direct.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define NELVO_HAS_PORT_IO 1
#endif

namespace nelvo {

#ifdef NELVO_HAS_PORT_IO
uint8_t direct_io::read(uint16_t address) { return inb(address); }
void direct_io::write(uint16_t address, uint8_t value) { outb(value, address); }
#else
uint8_t direct_io::read(uint16_t) { return 0xFF; }
void direct_io::write(uint16_t, uint8_t) {}
#endif

std::string lockdown_cause(const char* lockdown_file) {
  std::ifstream in(lockdown_file);
  std::string modes;
  std::getline(in, modes);
  // The kernel puts the mode in force in brackets, so "[none] integrity confidentiality" means no
  // lockdown. A file that cannot be opened leaves modes empty and counts the same.
  if (modes.find("[none]") != std::string::npos || modes.empty()) return "";
  return "the kernel is locked down (" + modes + ")";
}

std::string direct_refusal(int error_number, bool root, const char* lockdown_file, const char* ppdev) {
  const std::string cause = std::string(" (ioperm: ") + std::strerror(error_number) + ")";
  if (error_number == ENOSYS) return "this kernel or container gives no direct port I/O" + cause + "; " + ppdev;
  // Lockdown comes before the root test because it refuses root as well, and advice about rights
  // would not help.
  std::string lockdown = lockdown_cause(lockdown_file);
  if (!lockdown.empty()) return "direct port I/O refused: " + lockdown + "; " + ppdev;
  if (root)
    return "direct port I/O refused" + cause +
           ": root holds no CAP_SYS_RAWIO here (a container or a user namespace); run where root "
           "holds it, or " + ppdev;
  return "direct port I/O refused" + cause +
         ": run as root, or give nelvo CAP_SYS_RAWIO (setcap cap_sys_rawio+ep), or join "
         "group lp and " + ppdev;
}

bool direct_io_allowed(uint16_t probe_base, std::string& error, const char* ppdev) {
#ifdef NELVO_HAS_PORT_IO
  if (ioperm(probe_base, 3, 1) != 0) {
    error = direct_refusal(errno, geteuid() == 0, kernel_lockdown, ppdev);
    return false;
  }
  // The trial leaves no access behind; claim has to ask again.
  ioperm(probe_base, 3, 0);
  return true;
#else
  (void)probe_base;
  error = std::string("direct port I/O needs an x86 PC; ") + ppdev;
  return false;
#endif
}

bool direct_io::claim(uint16_t base, std::string& error) {
#ifdef NELVO_HAS_PORT_IO
  if (ioperm(base, 3, 1) == 0) return true;
  error = direct_refusal(errno, geteuid() == 0);
  return false;
#else
  (void)base;
  error = "direct port I/O needs an x86 PC; use --ppdev";
  return false;
#endif
}

}  // namespace nelvo
