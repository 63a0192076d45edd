// The program: start-up, the choice of the port and the command loop.
#pragma once

namespace nelvo {

extern unsigned char ext_cmd;  // 1: command-line mode, 0: interactive mode

// The whole program; returns the process status.
int nelvo_main(int argc, char** argv);

}  // namespace nelvo
