#include "runs.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "scratch.h"

namespace nelvo::test {

namespace fs = std::filesystem;

namespace {

// A program the tests run ends with them: a test binary stopped by a time
// limit leaves nothing behind that goes on writing its trace.
void end_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);
}

}  // namespace

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

int status_of(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

[[noreturn]] void exec_argv(const std::vector<std::string>& args, const std::string& cwd,
                            run_limits limits) {
  if (!limits.passwd.empty() &&
      (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
       mount(limits.passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0))
    _exit(no_passwd_of_its_own);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  // As a shell starts a command in the foreground, whatever this suite was
  // started with (a script's "&" ignores SIGINT and SIGQUIT for its children).
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  if (limits.file_size >= 0) {
    rlimit r = {rlim_t(limits.file_size), rlim_t(limits.file_size)};
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, SIG_DFL);
  }
  if (limits.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
    _exit(125);
  setenv("NELVO", NELVO_BIN, 1);
  for (const auto& [name, value] : limits.env) setenv(name.c_str(), value.c_str(), 1);
  for (int fd : limits.closed) close(fd);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// A copy of the program that user 65534 may run, whatever the modes of the
// build tree: made once, in a directory of its own.
struct copy_for_anyone {
  copy_for_anyone() {
    chmod(dir.path().c_str(), 0755);
    fs::copy_file(NELVO_BIN, path);
    chmod(path.c_str(), 0755);
  }
  scratch_dir dir;
  std::string path = dir / "nelvo";
};

const std::string& program_for_anyone() {
  static const copy_for_anyone copy;
  return copy.path;
}

std::vector<std::string> with_program(const std::vector<std::string>& args) {
  std::vector<std::string> full{NELVO_BIN};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

// Every run of nelvo (or of a copy of it) where a unit should answer gives
// up waiting for it after a few seconds, unless the test asks for another
// limit: a fault that keeps the unit from ever being found ends the test in
// seconds (and its trace, of every attempt, stays small).
std::vector<std::string> bounded(std::vector<std::string> argv) {
  std::string name = std::filesystem::path(argv[0]).filename();
  bool no_unit = std::find(argv.begin(), argv.end(), "--unit=none") != argv.end();  // a wait ended by keys
  if (name.starts_with("nelvo") && !name.starts_with("nelvo-trace") && !no_unit)
    argv.insert(argv.begin() + 1, "--wait=" + std::to_string(unit_wait_seconds));
  return argv;
}

[[noreturn]] void exec_child(std::vector<std::string> argv, const std::string& cwd,
                             run_limits limits) {
  if (limits.as_nobody && argv[0] == NELVO_BIN) argv[0] = program_for_anyone();
  exec_argv(bounded(argv), cwd, limits);
}

}  // namespace

run_result run_nelvo(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cwd, run_limits limits) {
  return run_program(with_program(args), input, cwd, limits);
}

run_result run_program(const std::vector<std::string>& argv_in, const std::string& input,
                       const std::string& cwd, run_limits limits) {
  // The whole input is in the pipe before the program starts, so that what
  // it finds there never depends on which process runs first.
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  if (input.size() > 65536 && fcntl(in[1], F_SETPIPE_SZ, int(input.size())) < int(input.size())) {
    ADD_FAILURE() << "an input of " << input.size() << " bytes does not fit a pipe";
    return {};
  }
  if (!input.empty() && write(in[1], input.data(), input.size()) != ssize_t(input.size())) {
    ADD_FAILURE() << "the input did not go into the pipe whole";
    return {};
  }
  close(in[1]);
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argv = argv_in;
  if (limits.as_nobody) program_for_anyone();  // made before the fork
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_parent(parent);
    if (limits.child_delay_ms > 0) usleep(useconds_t(limits.child_delay_ms) * 1000);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(limits.err_into_out ? out[1] : err[1], 2);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    exec_child(argv, cwd, limits);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (limits.parent_delay_ms > 0) usleep(useconds_t(limits.parent_delay_ms) * 1000);
  run_result r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[65536];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(chunk, size_t(n));
      }
    }
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = status_of(raw);
  r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return r;
}

std::string proc_status_while(const std::vector<std::string>& argv, const std::string& cwd,
                              const std::string& once, run_limits limits) {
  int out[2];
  if (pipe(out)) return "";
  if (limits.as_nobody) program_for_anyone();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_parent(parent);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    exec_child(argv, cwd, limits);
  }
  close(out[1]);
  std::string seen, status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(once) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    seen.append(chunk, size_t(n));
  }
  if (seen.find(once) != std::string::npos) status = read_file("/proc/" + std::to_string(pid) + "/status");
  kill(pid, SIGTERM);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return status;
}

namespace {

// What a shell does to the terminal at fg, then SIGCONT; true once the
// program has the terminal in key mode again (within 10 seconds).
bool resume_as_a_shell(int master, pid_t pid) {
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t;
  tcgetattr(slave, &t);
  t.c_lflag |= ICANON | ECHO;
  tcsetattr(slave, TCSANOW, &t);
  kill(-pid, SIGCONT);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool keys = false;
  while (!keys && std::chrono::steady_clock::now() < deadline) {
    tcgetattr(slave, &t);
    keys = !(t.c_lflag & ICANON);
    if (!keys) usleep(1000);
  }
  close(slave);
  return keys;
}

}  // namespace

run_result run_nelvo_pty(const std::vector<std::string>& args, const std::vector<pty_step>& steps,
                         const std::string& cwd, const pty_options& options) {
  return run_pty(with_program(args), steps, cwd, options);
}

run_result run_pty(const std::vector<std::string>& argv, const std::vector<pty_step>& steps,
                   const std::string& cwd, const pty_options& options) {
  const std::string& typed_ahead = options.typed_ahead;
  termios mode = {};
  cfmakeraw(&mode);
  mode.c_iflag |= ICRNL;
  mode.c_oflag |= OPOST | ONLCR;
  mode.c_lflag |= ICANON | ISIG | (options.echo ? ECHO : 0);
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VEOF] = 4;
  mode.c_cc[VMIN] = 1;
  int master = -1, slave = -1;
  winsize size = {24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, &mode, &size) != 0) return {};
  // Typed before the program starts: in the terminal's input queue already.
  if (!typed_ahead.empty() &&
      write(master, typed_ahead.data(), typed_ahead.size()) != ssize_t(typed_ahead.size())) {
    ADD_FAILURE() << "the keys typed ahead did not reach the terminal";
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_parent(parent);
    close(master);
    if (login_tty(slave) != 0) _exit(124);
    exec_argv(bounded(argv), cwd, {});
  }
  close(slave);
  run_result r;
  size_t step = 0, searched = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    while (step < steps.size()) {
      size_t at = r.out.find(steps[step].wait_for, searched);
      if (at == std::string::npos) break;
      searched = at + steps[step].wait_for.size();
      if (steps[step].resume && !resume_as_a_shell(master, pid)) {
        ADD_FAILURE() << "the program did not take the terminal back after SIGCONT";
        kill(pid, SIGKILL);
        break;
      }
      const std::string& send = steps[step].send;
      if (!send.empty() && write(master, send.data(), send.size()) < 0) {
      }
      if (steps[step].signal != 0) kill(-pid, steps[step].signal);
      ++step;
    }
    pollfd p = {master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    r.out.append(chunk, size_t(n));
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = status_of(raw);
  r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return r;
}

}  // namespace nelvo::test
