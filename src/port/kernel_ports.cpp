/*
 * Reads what the kernel tells of printer ports from small text files and directory names.
 * parport_bases is the core: it reads each port's base-addr whole and has base_of parse it
 * strictly, so a missing or odd file becomes 0 and the other ports keep their index. ppdev_way
 * builds its advice on that result.
 */
#include "port/kernel_ports.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace nelvo {

const char no_kernel_port[] =
    "the kernel lists no printer port: load its driver (modprobe parport_pc; for a card at an "
    "address it does not probe, modprobe parport_pc io=0xADDR)";

const char* ppdev_way(const std::string& root) {
  return parport_bases(root)[0] != 0 ? "use --ppdev" : "use --ppdev once the kernel lists a port (modprobe parport_pc ppdev)";
}

namespace {

// Decimal digits of a 16-bit number, at p; false for anything else.
bool decimal(const char*& p, unsigned long& value) {
  value = 0;
  const char* start = p;
  // The limit is tested at each digit, so 65536 fails at its last digit and a longer run cannot
  // overflow value.
  for (; *p >= '0' && *p <= '9'; ++p)
    if ((value = value * 10 + unsigned(*p - '0')) > 0xFFFF) return false;
  return p != start;
}

uint16_t base_of(const std::string& text) {
  const char* p = text.c_str();
  unsigned long base, extended;
  // "888\t1912\n" gives 888, which is 0x378; the second number must parse but is not used.
  if (!decimal(p, base) || *p++ != '\t' || !decimal(p, extended)) return 0;
  if (*p == '\n') ++p;
  return *p == 0 ? uint16_t(base) : 0;
}

}  // namespace

std::string parport_modes(const std::string& root, int n) {
  std::ifstream in(root + "/parport" + std::to_string(n) + "/modes");
  std::string modes;
  std::getline(in, modes);
  return modes;
}

std::vector<std::string> usb_printers(const std::string& root) {
  std::vector<std::string> names;
  if (DIR* d = opendir(root.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).starts_with("lp")) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order. The sort is by text, so lp10 comes before lp2.
  std::sort(names.begin(), names.end());
  return names;
}

std::array<uint16_t, 4> parport_bases(const std::string& root) {
  std::array<uint16_t, 4> bases = {0, 0, 0, 0};
  for (int n = 0; n < 4; ++n) {
    std::ifstream in(root + "/parport" + std::to_string(n) + "/base-addr");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bases[n] = base_of(text);
  }
  return bases;
}

}  // namespace nelvo
