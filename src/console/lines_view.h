// --lines: the 17 lines of the chosen port by their connector names and
// levels; on a terminal live, each change shown at once, until q or Esc.
// Nothing is written to the port beyond the idle state, but for the keys
// that turn a data line over.
#pragma once
#include "console/options.h"
#include "port/host_paths.h"

namespace nelvo {

// Status 0 when ended by a key or after the one view off a terminal.
int show_lines(const host_options& options, const host_paths& paths, const char* port_word);

}  // namespace nelvo
