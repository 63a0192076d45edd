#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "text/numbers.h"

namespace nelvo {

namespace {

constexpr int most_cleanups = 8;
void (*cleanups[most_cleanups])();
int cleanup_count = 0;  // set before any signal can run the cleanups

void run_cleanups() {
  for (int i = cleanup_count - 1; i >= 0; --i) cleanups[i]();
}

void say_signal_ending(int sig) {
  char line[512];
  host_line(line, size_t(put_signal_ending(line, line + sizeof line, sig) - line));
}

void on_signal(int sig) {
  run_cleanups();
  say_signal_ending(sig);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered once the handler returns: the process ends by it
}

// Every signal that another process, the terminal or a limit may send and
// whose default action ends the process. Faults of the program itself
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) are left to
// end it at once; SIGXFSZ is ignored, so that a write fails instead.
void catch_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);  // one cleanup at a time
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                  SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
    sigaction(sig, &action, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &action, nullptr);
}

bool installed = false;

void install() {
  if (installed) return;
  installed = true;
  std::atexit(run_cleanups);
  catch_ending_signals();
}

}  // namespace

void on_every_exit(void (*cleanup)()) {
  install();
  if (cleanup_count < most_cleanups) cleanups[cleanup_count++] = cleanup;
}

void say_endings_by_signal() { install(); }

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void end_process(int status) { std::exit(status); }

namespace {
line_sink diverted = nullptr;
}  // namespace

void divert_host_lines(line_sink sink) { diverted = sink; }

void host_line(const char* text, size_t length) {
  if (diverted) return diverted(text, length);
  host_line_raw(text, length);
}

void host_line_raw(const char* text, size_t length) {
  static char prefix[] = "nelvo: ", newline[] = "\n";
  iovec parts[3] = {{prefix, sizeof prefix - 1}, {const_cast<char*>(text), length}, {newline, 1}};
  if (writev(2, parts, 3) < 0) {
    // Standard error is gone: nothing to tell.
  }
}

namespace {
std::string failure_note, failure_context;
}  // namespace

void set_failure_note(const std::string& note) { failure_note = note; }
void set_failure_context(const std::string& context) { failure_context = context.empty() ? "" : context + ": "; }

void host_failure(const std::string& cause) {
  host_line(failure_context + cause + failure_note);
  end_process(255);
}

char* put_signal_ending(char* at, char* end, int sig) {
  const char* name = sigabbrev_np(sig);
  at = text::put(at, end, failure_context.c_str());
  at = text::put(at, end, "ended by ");
  if (name) {
    at = text::put(at, end, "SIG");
    at = text::put(at, end, name);
  } else {
    at = text::put(at, end, "signal ");
    at = text::put_number(at, end, sig);
  }
  return text::put(at, end, failure_note.c_str());
}

}  // namespace nelvo
