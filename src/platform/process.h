// Ending the process, and what has to be undone on every way out.
#pragma once
#include <string>

namespace nelvo {

// Registers a cleanup that runs at exit and when a signal ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE). It must be async-signal-safe.
void on_every_exit(void (*cleanup)());

[[noreturn]] void end_process(int status);

// A host-layer error: one line on standard error, then status 255.
[[noreturn]] void host_failure(const std::string& cause);

}  // namespace nelvo
