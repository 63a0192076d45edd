/*
 * Finds the base addresses of the printer ports and keeps a small image of the firmware area.
 * direct_port_table tries the user's words, then the firmware's table read from physical memory
 * and filtered, then the kernel's table. The image is separate: only set_firmware_ports fills it
 * and firmware_byte reads it, so choosing a table does not change it.
 */
#include "port/firmware.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>

#include "port/kernel_ports.h"
#include "port/pci_cards.h"

namespace nelvo {

namespace {
uint8_t area[firmware_area_size];
constexpr off_t area_physical = 0x400;  // segment 0x0040, offset 0
}  // namespace

uint8_t firmware_byte(int offset) {
  return offset >= 0 && offset < firmware_area_size ? area[offset] : 0;
}

void set_firmware_ports(const std::array<uint16_t, 4>& words) {
  std::memset(area, 0, sizeof area);
  for (int k = 0; k < 4; ++k) {
    // Low byte first: 0x378 for port 1 puts 0x78 at offset 8 and 0x03 at offset 9.
    area[8 + 2 * k] = uint8_t(words[k]);
    area[9 + 2 * k] = uint8_t(words[k] >> 8);
  }
}

namespace {

std::string mem_cause(const char* mem_device, int error_number) {
  std::string cause = std::string(mem_device) + ": " + std::strerror(error_number);
  // A missing device needs no strerror text, so this replaces the cause built above.
  if (error_number == ENOENT) return std::string("there is no ") + mem_device;
  if (error_number == EACCES || error_number == EPERM)
    return cause + (geteuid() == 0 ? " (the kernel keeps physical memory closed)" : " (run as root)");
  return cause;
}

}  // namespace

// The area from physical memory 0x400, read through mem_device.
bool firmware_ports(const char* mem_device, std::array<uint16_t, 4>& words, std::string& error) {
  uint8_t bytes[firmware_area_size];
  int fd = open(mem_device, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = mem_cause(mem_device, errno);
    return false;
  }
  ssize_t got = pread(fd, bytes, sizeof bytes, area_physical);
  // Kept before close, which may set errno itself.
  int saved = errno;
  close(fd);
  // A short read counts as failure as well, and words is left untouched.
  if (got != ssize_t(sizeof bytes)) {
    error = std::string(mem_device) + ": " + (got < 0 ? std::strerror(saved) : "short read");
    return false;
  }
  for (int k = 0; k < 4; ++k) words[k] = uint16_t(bytes[8 + 2 * k] | bytes[9 + 2 * k] << 8);
  return true;
}

bool firmware_port_table(const host_paths& paths, std::array<uint16_t, 4>& words, std::vector<uint16_t>& ignored,
                         std::string& error) {
  if (!firmware_ports(paths.mem.c_str(), words, error)) return false;
  // The addresses a PC's firmware gives its own printer ports.
  static constexpr uint16_t legacy_ports[] = {0x3bc, 0x378, 0x278};
  const std::array<uint16_t, 4> kernel = parport_bases(paths.parport);
  const std::vector<pci_card> cards = parallel_cards(paths.pci);
  for (uint16_t& word : words) {
    // A zero word is an empty slot: it stays as it is and is not reported as ignored.
    if (word == 0 || std::find(std::begin(legacy_ports), std::end(legacy_ports), word) != std::end(legacy_ports) ||
        std::find(kernel.begin(), kernel.end(), word) != kernel.end() || on_a_parallel_card(cards, word))
      continue;
    ignored.push_back(word);
    // Cleared in place, so the other words keep their port numbers.
    word = 0;
  }
  return true;
}

bool direct_port_table(const std::array<uint16_t, 4>* given, const host_paths& paths,
                       std::array<uint16_t, 4>& words, std::string& error, const char** from) {
  const char* ignored;
  // Bound to the caller's pointer or to a local one, so the assignments below need no test for
  // null.
  const char*& source = from ? *from : ignored;
  if (given) {
    words = *given;
    source = "--ports";
    return true;
  }
  // Holds the read error first, then the reason the firmware's table was passed over, which opens
  // the final error if the kernel's table fails too.
  std::string firmware;
  std::vector<uint16_t> not_ports;
  if (!firmware_port_table(paths, words, not_ports, firmware))
    firmware = "the firmware's table cannot be read: " + firmware;
  else if (words[0] != 0)
    return source = "the firmware's table", true;
  else
    firmware = "the firmware lists no printer port";
  // Replaces all four words; nothing from the firmware's table is mixed in.
  words = parport_bases(paths.parport);
  if (words[0] != 0) return source = "the kernel's table", true;
  error = firmware + "; " + no_kernel_port;
  return false;
}

}  // namespace nelvo
