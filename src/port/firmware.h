// The firmware data area at segment 0x0040, as far as the program reads it:
// the base addresses of printer ports 1 to 4 at offsets 8, 10, 12 and 14.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "port/host_paths.h"

namespace nelvo {

constexpr int firmware_area_size = 16;

// One byte of the area; offsets outside it read 0.
uint8_t firmware_byte(int offset);

// Fills the printer-port words (the rest of the area reads 0).
void set_firmware_ports(const std::array<uint16_t, 4>& words);

// The four port words of the firmware's own table in physical memory, as
// they stand.
bool firmware_ports(const char* mem_device, std::array<uint16_t, 4>& words, std::string& error);

// The same, as far as they may be printer ports: on a machine without a
// legacy BIOS the area need not hold a port table at all. A word is taken
// when it is a legacy printer port's address (0x3bc, 0x378, 0x278) or an
// address the kernel's table or a PCI parallel card also names; any other
// is ignored (read as 0) and given in ignored.
bool firmware_port_table(const host_paths& paths, std::array<uint16_t, 4>& words, std::vector<uint16_t>& ignored,
                         std::string& error);

// The words direct I/O takes, in this order: those the user gave
// (--ports), else the firmware's own table when it lists a port, else the
// kernel's table (parport_pc knows the cards the firmware does not list).
// False when none lists a port, with what was tried and the way out; from
// (when given) names the table taken.
bool direct_port_table(const std::array<uint16_t, 4>* given, const host_paths& paths,
                       std::array<uint16_t, 4>& words, std::string& error, const char** from = nullptr);

}  // namespace nelvo
