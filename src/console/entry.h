// The program: start-up, the choice of the port and the command loop.
#pragma once
#include <vector>

#include "console/options.h"
#include "port/host_paths.h"

namespace nelvo {

extern unsigned char ext_cmd;  // 1: command-line mode, 0: interactive mode

// Start-up as DOS ran it, reaching the port through the host paths given,
// then the operations the host options and the arguments (their indexes
// in argv) ask for; the process status.
int run_transfers(const host_options& options, const host_paths& paths, const std::vector<int>& arguments,
                  char** argv);

// The whole program; returns the process status.
int nelvo_main(int argc, char** argv);

}  // namespace nelvo
