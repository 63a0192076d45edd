// What stands around the port, for --check: the firmware's and the
// kernel's port tables, the PCI parallel cards and USB printer adapters,
// the right to port I/O, the ppdev devices; or the emulated cable's held
// lines. One finding a line; nothing is printed here, no port opened.
#pragma once
#include <string>
#include <vector>

#include "console/options.h"
#include "port/host_paths.h"

namespace nelvo {

std::vector<std::string> host_inventory(const host_options& options, const host_paths& paths);
std::vector<std::string> emulated_cable_inventory(const host_options& options);

// "0x378", as the findings write addresses and values.
std::string hex(unsigned value);

// Names joined as a person lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names);

}  // namespace nelvo
