// The firmware data area at segment 0x0040, as far as the program reads it:
// the base addresses of printer ports 1 to 4 at offsets 8, 10, 12 and 14.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace nelvo {

constexpr int firmware_area_size = 16;

// One byte of the area; offsets outside it read 0.
uint8_t firmware_byte(int offset);

// Fills the printer-port words (the rest of the area reads 0).
void set_firmware_ports(const std::array<uint16_t, 4>& words);

// Reads the area from physical memory 0x400 through /dev/mem. On failure
// returns false with the cause in error.
bool load_firmware_area(const char* mem_device, std::string& error);

}  // namespace nelvo
