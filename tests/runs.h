// Runs of the built program (or any other), through pipes or a
// pseudo-terminal, with what it printed and how it ended.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace nelvo::test {

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal, as a shell's $? tells it
  int signal = 0;   // the signal that ended it, as waitpid tells it; 0: it exited
};

struct run_limits {
  long file_size = -1;  // RLIMIT_FSIZE for the program
  bool as_nobody = false;  // run as user and group 65534
  // Test-only delays after fork, in the child before it starts the program
  // and in the parent before it reads: a result must not depend on them.
  int child_delay_ms = 0;
  int parent_delay_ms = 0;
  std::vector<std::pair<std::string, std::string>> env = {};  // set for the program
  std::vector<int> closed = {};  // descriptors of 0, 1, 2 the program finds closed
  bool err_into_out = false;  // standard error into out too (2>&1): the two in the order written
  // A file put over /etc/passwd for the program alone, in a mount
  // namespace of its own (root only; status 124 where that cannot be had):
  // users this system does not have.
  std::string passwd = "";
};
// The status of a run that could not be given its own /etc/passwd.
constexpr int no_passwd_of_its_own = 124;

// How long every run of nelvo with a unit on the cable waits for it (its
// first option is --wait=this; an option of the test's own comes later and
// wins). The emulated unit answers the first or second attempt.
constexpr int unit_wait_seconds = 2;

// Runs the built nelvo in cwd with args, input fed whole into a pipe.
run_result run_nelvo(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cwd, run_limits limits = {});
// The same for any program (argv[0] a path).
run_result run_program(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& cwd, run_limits limits = {});

// Starts a program (argv[0] a path) that waits (for an absent unit, say)
// and, once its output holds `once`, reads its /proc/PID/status; then ends
// it with SIGTERM. The status file's text, or "" when `once` never came
// within 10 seconds.
std::string proc_status_while(const std::vector<std::string>& argv, const std::string& cwd,
                              const std::string& once, run_limits limits = {});

// One step of a conversation on a pseudo-terminal: wait until the output
// holds `wait_for` (from where the last wait ended), then type `send`, then
// send `signal` (when not 0) to the terminal's session. With `resume`, act
// first as a shell does at fg: put the terminal in line mode, send SIGCONT,
// and wait until the program has taken the terminal back into key mode.
struct pty_step {
  std::string wait_for;
  std::string send;
  int signal = 0;
  bool resume = false;
};
struct pty_options {
  std::string typed_ahead;  // typed before the program starts
  bool echo = true;         // the terminal's echo as the program finds it
};
run_result run_nelvo_pty(const std::vector<std::string>& args, const std::vector<pty_step>& steps,
                         const std::string& cwd, const pty_options& options = {});
// The same for any command (argv[0] a path); NELVO in its environment.
run_result run_pty(const std::vector<std::string>& argv, const std::vector<pty_step>& steps,
                   const std::string& cwd, const pty_options& options = {});
// Text as a terminal shows it: each line feed after a carriage return.
std::string crlf(const std::string& text);

}  // namespace nelvo::test
