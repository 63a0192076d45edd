// Ending the process, and what has to be undone on every way out.
#pragma once
#include <cstddef>
#include <string>

namespace nelvo {

// Registers a cleanup that runs at exit and when a signal ends the process
// (any signal from outside whose default action ends it: SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...).
// It must be async-signal-safe.
void on_every_exit(void (*cleanup)());

// Standard input, output or error found closed at start is opened on
// /dev/null, so that no file the program opens later takes its number.
void open_standard_descriptors();

[[noreturn]] void end_process(int status);

// One line of the host layer on standard error, "nelvo: " and the text
// (length bytes), in one write; what a signal handler may write too. While
// a sink is set, the line goes to it instead (the trace, when it is on
// standard error: the line as a note in its place among the accesses).
void host_line(const char* text, size_t length);
inline void host_line(const std::string& text) { host_line(text.data(), text.size()); }
using line_sink = void (*)(const char* text, size_t length);
void divert_host_lines(line_sink sink);
// The same line on standard error whatever is set.
void host_line_raw(const char* text, size_t length);

// A host-layer error: one line on standard error, then status 255.
[[noreturn]] void host_failure(const std::string& cause);

// Added to the line of every host failure while set: what such a failure
// leaves undone ("; not done: --upload=B.BIN"). "" for nothing.
void set_failure_note(const std::string& note);

// Put before the cause of every host failure while set: what is under
// way ("upload of FW.BIN"). "" for nothing.
void set_failure_context(const std::string& context);

// From now on a signal that ends the process is said on standard error
// first, one line (as every cleanup registered runs before it).
void say_endings_by_signal();

// The host-failure line of an ending by signal sig: "ended by SIGINT", the
// context before it and the note after, at at up to end; no allocation.
char* put_signal_ending(char* at, char* end, int sig);

}  // namespace nelvo
