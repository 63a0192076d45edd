#include "platform/process.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace nelvo {

namespace {

constexpr int most_cleanups = 8;
void (*cleanups[most_cleanups])();
int cleanup_count = 0;  // set before any signal can run the cleanups

void run_cleanups() {
  for (int i = cleanup_count - 1; i >= 0; --i) cleanups[i]();
}

void on_signal(int sig) {
  run_cleanups();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install() {
  std::atexit(run_cleanups);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void on_every_exit(void (*cleanup)()) {
  if (cleanup_count == 0) install();
  if (cleanup_count < most_cleanups) cleanups[cleanup_count++] = cleanup;
}

void end_process(int status) { std::exit(status); }

void host_failure(const std::string& cause) {
  std::fprintf(stderr, "nelvo: %s\n", cause.c_str());
  end_process(255);
}

}  // namespace nelvo
