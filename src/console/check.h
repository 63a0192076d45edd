// --check: a report on the port, where its table came from and what stands
// in its way, the cost of an access, the lines at rest, a handshake in each
// mode and a short exchange; one finding a line, then a verdict that names
// the line at fault when one is. It moves no file.
#pragma once
#include "console/options.h"
#include "port/host_paths.h"

namespace nelvo {

// The report for the port numbered port_word (none: the first). 0 when a
// unit answered and no finding is a fault, 1 otherwise.
int check_port(const host_options& options, const host_paths& paths, const char* port_word);

}  // namespace nelvo
