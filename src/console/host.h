// Setting up what the program runs on: the register backend, the firmware
// port table, the drive letters; once a port is chosen, its claim, the
// privileges given up and the trace.
#pragma once
#include <cstdint>
#include <string>

#include "console/options.h"
#include "port/host_paths.h"

namespace nelvo {

// Whether the ports of --ports may be opened: any for plain root and a
// user; for a set-user-ID or setcap install and an elevation tool's run
// for a user, only a port a table lists or a PCI parallel card holds.
// False with why in error.
bool ports_allowed(const host_options& options, const host_paths& paths, std::string& error);

// Chooses the backend and sets the port table the program reads. False
// with a one-line cause and way out in error; the table then lists no port.
bool open_host(const host_options& options, const host_paths& paths, std::string& error);

// Opens the port at base for the backend, gives up every privilege beyond
// the user's, opens the trace with the user's rights, and puts the backend
// in force. Ends the process with a one-line cause when it cannot.
void open_port(const host_options& options, uint16_t base);
// The same, false with the cause in error instead.
bool open_port(const host_options& options, uint16_t base, std::string& error);

// The rest after a failed attempt of the connect-wait loop that took took
// seconds of processor time (on the emulated cable at full speed: what its
// accesses would take on a real port, owed in full besides): twelve times
// that, at least 0.1 s (a spinner step a person can follow) and at most
// 0.5 s (a unit switched on is found within about half a second; a key on
// a terminal ends the rest at once). While no unit answers, the wait
// spends less than a tenth of a core.
double attempt_rest(double took, double owed);

// Why the port table lists no port: "no table lists a printer port", or
// the --ports whose first word of 0 ended it.
std::string no_port_listed(const host_options& o);

// Puts out the rest of the trace, when there is one, and closes it; false
// when some of it could not be written (said on standard error then).
bool close_trace();

// The trace goes to standard error (--trace=-): from now on nelvo's lines
// there, and its console's where standard output goes with them, are notes.
void trace_on_standard_error();

// Whether this process may use port I/O (tried on base): the kernel's
// answer, or a test's.
bool port_io_allowed(const host_paths& paths, uint16_t base, std::string& error);

// The kind of the backend in force (automatic: none is), and its name as
// the user knows it: "direct", "ppdev", "emulated" or "none".
backend_kind backend_kind_in_force();
const char* backend_name();
// Where the port table came from: "--ports", "the firmware's table", ...
const char* port_table_name();

}  // namespace nelvo
