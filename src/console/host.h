// Setting up what the program runs on: the register backend, the firmware
// port table, the trace and the drive letters.
#pragma once
#include <string>

#include "console/options.h"

namespace nelvo {

// False with a one-line cause and way out in error.
bool open_host(const host_options& options, std::string& error);

// The backend in force, as the user knows it: "direct", "ppdev" or "emulated".
const char* backend_name();

}  // namespace nelvo
