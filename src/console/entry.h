// The program: start-up, the choice of the port and the command loop.
#pragma once

namespace nelvo {

extern unsigned char ext_cmd;  // 1: command-line mode, 0: interactive mode

// The requested port number as a signed decimal, as written; a number
// beyond the range of an int stays beyond every port.
int port_number(const char* text);

// The whole program; returns the process status.
int nelvo_main(int argc, char** argv);

}  // namespace nelvo
