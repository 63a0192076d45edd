#include "port/pci_cards.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace nelvo {

namespace {

// The PCI class of a parallel-port controller, and an I/O-space resource.
constexpr unsigned long parallel_class = 0x0701;
constexpr unsigned long resource_io = 0x100;

// The I/O ranges of a device's resource file: one "start end flags" line
// of hex numbers a region.
std::vector<io_range> io_ranges(const std::string& resource) {
  std::vector<io_range> ranges;
  std::ifstream in(resource);
  std::string start, end, flags;
  while (in >> start >> end >> flags) {
    unsigned long first = std::stoul(start, nullptr, 16), last = std::stoul(end, nullptr, 16);
    if ((std::stoul(flags, nullptr, 16) & resource_io) && first != 0 && last >= first && last <= 0xFFFF)
      ranges.push_back({uint16_t(first), uint16_t(last)});
  }
  return ranges;
}

}  // namespace

std::vector<pci_card> parallel_cards(const std::string& root) {
  std::vector<pci_card> cards;
  std::error_code failed;
  for (const auto& device : std::filesystem::directory_iterator(root, failed)) {
    std::ifstream in(device.path() / "class");
    std::string text;
    if (!(in >> text)) continue;
    try {
      if (std::stoul(text, nullptr, 16) >> 8 != parallel_class) continue;
      cards.push_back({device.path().filename(), io_ranges(device.path() / "resource")});
    } catch (const std::exception&) {
      continue;  // a file that holds no number names no card
    }
  }
  std::sort(cards.begin(), cards.end(), [](const pci_card& a, const pci_card& b) { return a.slot < b.slot; });
  return cards;
}

bool on_a_parallel_card(const std::vector<pci_card>& cards, uint16_t base) {
  for (const pci_card& card : cards)
    for (const io_range& r : card.io)
      if (base >= r.first && uint32_t(base) + 2 <= r.last) return true;
  return false;
}

}  // namespace nelvo
