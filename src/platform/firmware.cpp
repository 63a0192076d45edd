/*
 * Holds a 16-byte copy of the firmware data area, filled from given port words or from physical
 * memory, and answers byte reads from that copy alone. Until one of the two fills it, it reads 0.
 */
#include "platform/firmware.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    // Low byte first: 0x0378 as the first word puts 0x78 at offset 8 and 0x03 at 9.
    area[8 + 2 * k] = uint8_t(words[k]);
    area[9 + 2 * k] = uint8_t(words[k] >> 8);
  }
}

bool load_firmware_area(const char* mem_device, std::string& error) {
  int fd = open(mem_device, O_RDONLY);
  if (fd < 0) {
    error = std::string("cannot read the firmware port table from ") + mem_device + ": " +
            std::strerror(errno);
    return false;
  }
  ssize_t got = pread(fd, area, sizeof area, area_physical);
  int saved = errno;
  close(fd);
  if (got != ssize_t(sizeof area)) {
    error = std::string("cannot read the firmware port table from ") + mem_device + ": " +
            (got < 0 ? std::strerror(saved) : "short read");
    // A short read may have filled part of the area.
    std::memset(area, 0, sizeof area);
    return false;
  }
  return true;
}

}  // namespace nelvo
