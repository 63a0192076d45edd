// Finding the printer ports the firmware reports, choosing one and putting
// it in the idle state.
#pragma once
#include <cstdint>
#include <string>

namespace nelvo {

extern uint16_t port[4];  // base addresses of printer ports 1 to 4
extern int max_port;      // usable ports are 1 to max_port; 0: none
extern int sel_port;      // the chosen port
// The port number as the command line wrote it, for the line of a
// refusal; none: the number itself.
extern const char* sel_port_word;

// The port triple of the chosen port.
extern uint16_t port_adr;   // data register, the base address
extern uint16_t port_adr1;  // status register
extern uint16_t port_adr2;  // control register

uint16_t mem_value(int offset);
// The ports of the firmware's table: from the first word on, up to a word
// of 0 or a repeat; get_port lists them too.
void find_ports();
void get_port();
void port_select();
void port_ext();
void init_port();

// The requested port number as a signed decimal, as written; a number
// beyond the range of an int stays beyond every port.
int port_number(const char* text);

// Reads the port table and selects the port that port_word names (none,
// or a table of one port: port 1, as port_ext takes it); false, with the
// cause in error, when the table lists no port or not that one.
bool select_listed_port(const char* port_word, std::string& error);

// The chosen port as nelvo's own lines name it: "port 1 (0x378)".
std::string port_name();
// The same at at, up to end, without allocation (a signal's line too).
char* put_port_name(char* at, char* end);

// Why a port number is refused: "the table lists 2 ports, not port 5;
// give 1 to 2", the number as written.
std::string no_such_port(const std::string& wanted);

// Back to the state of a fresh start.
void reset_port_state();

}  // namespace nelvo
