// The PCI parallel-port cards the kernel sees (class 0x0701 in sysfs),
// bound to a driver or not, with the I/O ranges their registers sit in: a
// PCIe card's port is at an address that no firmware table lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo {

struct io_range {
  uint16_t first;
  uint16_t last;
};

struct pci_card {
  std::string slot;  // 0000:03:00.0
  std::vector<io_range> io;
};

// The parallel-port cards under root (/sys/bus/pci/devices), in slot order.
std::vector<pci_card> parallel_cards(const std::string& root = "/sys/bus/pci/devices");

// Whether the three registers of a port at base lie within one I/O range
// of such a card.
bool on_a_parallel_card(const std::vector<pci_card>& cards, uint16_t base);

}  // namespace nelvo
