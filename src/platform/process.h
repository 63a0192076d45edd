// Ending the process, and what has to be undone on every way out.
#pragma once

namespace nelvo {

// Registers a cleanup that runs at exit and when a signal ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT). It must be async-signal-safe.
void on_every_exit(void (*cleanup)());

[[noreturn]] void end_process(int status);

}  // namespace nelvo
