// The kernel's table of printer ports, /proc/sys/dev/parport: the ports
// that its parport driver bound, firmware-listed or not (a PCIe card).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo {

// The base addresses of parport0 to parport3 from the kernel's table under
// root: base-addr holds the base and the extended base, decimal digits with
// a tab between; 0 for a port that is missing or holds anything else.
std::array<uint16_t, 4> parport_bases(const std::string& root = "/proc/sys/dev/parport");

// The modes the kernel found for parportN ("PCSPP,TRISTATE,EPP"); empty
// when it tells none.
std::string parport_modes(const std::string& root, int n);

// The USB printer adapters the kernel's usblp driver holds (lp0, ...),
// under root (/sys/class/usbmisc).
std::vector<std::string> usb_printers(const std::string& root = "/sys/class/usbmisc");

// The kernel's table has no port: what to load.
extern const char no_kernel_port[];

// The way to ppdev, for a refusal of direct I/O: "use --ppdev", or, when
// the kernel's table (under root) lists no port, what to load first.
const char* ppdev_way(const std::string& root);

}  // namespace nelvo
