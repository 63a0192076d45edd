// The program: start-up, the choice of the port and the command loop.
#pragma once
#include <string>

namespace nelvo {

extern unsigned char ext_cmd;  // 1: command-line mode, 0: interactive mode

// The requested port number as a signed decimal, as written; a number
// beyond the range of an int stays beyond every port.
int port_number(const char* text);

// Reads the port table and selects the port that port_word names (none:
// port 1); false, with the cause in error, when the table lists no port
// or not that one.
bool select_listed_port(const char* port_word, std::string& error);

// The whole program; returns the process status.
int nelvo_main(int argc, char** argv);

}  // namespace nelvo
