/*
 * Runs programs on pipes or on a pseudo-terminal, collects what they print and how they end, and
 * turns the register traces they leave into bytes that tests can compare. A run forks; the child
 * ties its life to the parent, puts its descriptors in place and execs, while the parent reads
 * until the output closes and then reaps it. transfer_place keeps the files of such runs under one
 * scratch directory, where nelvo() leaves the trace that trace() reads back.
 */
#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lines/lines.h"

namespace nelvo::test {

namespace fs = std::filesystem;

namespace {

// A program the tests run ends with them: a test binary stopped by a time
// limit leaves nothing behind that goes on writing its trace.
void end_with_parent(pid_t parent) {
  // The signal covers a parent that dies from now on. One that died between the fork and this call
  // shows as a changed parent pid, so the caller must take its own pid before it forks.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(125);
}

}  // namespace

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nelvo-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  path_ = mkdtemp(templ.data());
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void lay_out_transfer(const scratch_dir& d) {
  std::filesystem::create_directories(d / "pc/down");
  std::filesystem::create_directories(d / "unit");
  write_file(d / "pc/DEMO.BIN", pattern_bytes(40000, 1));
  // ONE.DAT is as long as DEMO.BIN but has another seed, so a mix-up of the two shows in the
  // contents and not in the length.
  write_file(d / "unit/ONE.DAT", pattern_bytes(40000, 2));
  write_file(d / "unit/TWO.DAT", pattern_bytes(100, 3));
}

transfer_place::transfer_place(files laid) {
  // Both directories exist even when no files are laid out: pc is the working directory of the
  // runs, and unit is what --emulate names.
  std::filesystem::create_directories(d / "pc");
  std::filesystem::create_directories(d / "unit");
  if (laid == files::transfer) lay_out_transfer(d);
}

std::vector<std::string> transfer_place::on_the_cable(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"--emulate=" + d / "unit", "--trace=" + d / "trace"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

run_result transfer_place::nelvo(std::vector<std::string> options, const std::vector<std::string>& args,
                                 const std::string& input, run_limits limits) const {
  // By the getopt convention "--" ends the options. Options {"--unit=new"} and args {"1",
  // "DEMO.BIN"} give --emulate=..., --trace=..., --unit=new, --, 1, DEMO.BIN.
  options.push_back("--");
  options.insert(options.end(), args.begin(), args.end());
  return run_nelvo(on_the_cable(options), input, d / "pc", limits);
}

run_result transfer_place::run(std::vector<std::string> args, run_limits limits) const {
  // No --trace is added here, so trace() after this call can still give what an earlier nelvo()
  // left.
  args.insert(args.begin(), "--emulate=" + d / "unit");
  return run_nelvo(args, "", d / "pc", limits);
}

std::string transfer_place::trace() const { return read_file(d / "trace"); }

std::string transfer_place::reply(const std::string& bytes) const {
  // There is one reply file for each place: a second call replaces the bytes that an option
  // returned earlier points to.
  write_file(d / "reply", bytes);
  return "--unit-reply=" + d / "reply";
}

std::string pattern_bytes(size_t size, unsigned seed) {
  std::string bytes(size, 0);
  // The arithmetic wraps modulo 2^32, so a seed gives the same bytes in each run, and a shorter
  // size gives a prefix of a longer one. Bytes come from bits 16 to 23 because the low bits of
  // such a generator repeat after short periods. Seed 0 starts at x = 1, steps to 0x41C67EA6 and
  // gives 0xC6 first.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = char(x >> 16);
  }
  return bytes;
}

namespace {

int status_of(int raw) {
  // An exit with 3 gives 3, and a death by SIGKILL gives 128 + 9 = 137, as in a shell. An exit
  // with 137 looks the same here; the signal field of run_result tells the two apart.
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

[[noreturn]] void exec_argv(const std::vector<std::string>& args, const std::string& cwd,
                            run_limits limits) {
  // The order matters: a mount namespace of its own first, then private propagation, then the bind
  // mount. Were "/" still shared, the replaced /etc/passwd would spread to the namespace the tests
  // run in. This needs privileges, so it comes before the change of user below.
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
    // Zero is a real limit, and a negative size means none. A write past the limit raises SIGXFSZ,
    // whose default action ends the program; an ignored SIGXFSZ would pass through exec and turn
    // that into a failed write.
    rlimit r = {rlim_t(limits.file_size), rlim_t(limits.file_size)};
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, SIG_DFL);
  }
  // Groups go first, then the group id, then the user id: once setuid has given up root, the
  // process may no longer change the other two.
  if (limits.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
    _exit(125);
  setenv("NELVO", NELVO_BIN, 1);
  // Set after NELVO, so an entry of that name in limits.env wins.
  for (const auto& [name, value] : limits.env) setenv(name.c_str(), value.c_str(), 1);
  // The caller has already put the pipes at 0 to 2, so listing 1 here starts the program without a
  // standard output.
  for (int fd : limits.closed) close(fd);
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which live until execv replaces the process. execv
  // searches no PATH, and a relative argv[0] is taken from cwd, since chdir came first.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // _exit skips the exit handlers and the stdio buffers copied from the test process, which would
  // otherwise run or print twice.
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
  // dir must stay declared before path, whose initializer uses it. mkdtemp gives the directory
  // mode 0700, hence the chmod that lets another user reach the copy.
  scratch_dir dir;
  std::string path = dir / "nelvo";
};

const std::string& program_for_anyone() {
  // The first call makes the copy, and the parent makes that call before it forks. A child that
  // came first would make a copy of its own, and its exec would leave that behind with no
  // destructor to remove it.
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
  // Just the file name counts, so the copy in a scratch directory matches as NELVO_BIN does. A
  // nelvo started through another program, such as timeout, gets no --wait. The option goes in
  // right after argv[0], ahead of a "--" and of the test's own options.
  std::string name = std::filesystem::path(argv[0]).filename();
  bool no_unit = std::find(argv.begin(), argv.end(), "--unit=none") != argv.end();  // a wait ended by keys
  if (name.starts_with("nelvo") && !name.starts_with("nelvo-trace") && !no_unit)
    argv.insert(argv.begin() + 1, "--wait=" + std::to_string(unit_wait_seconds));
  return argv;
}

[[noreturn]] void exec_child(std::vector<std::string> argv, const std::string& cwd,
                             run_limits limits) {
  // The swap comes before bounded(), which still knows the copy by its name, "nelvo". Other
  // programs keep their own path.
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
  // Nobody reads the pipe yet, so a write larger than its capacity would block for good. A Linux
  // pipe holds 65,536 bytes by default; fcntl returns the capacity it set, or -1, and both a
  // refusal and too small a pipe fail this test.
  if (input.size() > 65536 && fcntl(in[1], F_SETPIPE_SZ, int(input.size())) < int(input.size())) {
    ADD_FAILURE() << "an input of " << input.size() << " bytes does not fit a pipe";
    return {};
  }
  if (!input.empty() && write(in[1], input.data(), input.size()) != ssize_t(input.size())) {
    ADD_FAILURE() << "the input did not go into the pipe whole";
    return {};
  }
  // Closed before the fork, so the child inherits no write end and the program meets the end of
  // its input right after the last byte, or at once when the input is empty.
  close(in[1]);
  // This stays in force in the test process after the call, and passes through fork and exec to
  // the program.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argv = argv_in;
  if (limits.as_nobody) program_for_anyone();  // made before the fork
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_parent(parent);
    // The two delays let a test choose which side is late: this one holds back the program's
    // start, the parent's holds back the reading of its output.
    if (limits.child_delay_ms > 0) usleep(useconds_t(limits.child_delay_ms) * 1000);
    dup2(in[0], 0);
    dup2(out[1], 1);
    // With err_into_out both streams share one pipe, which keeps their order; r.err then stays
    // empty.
    dup2(limits.err_into_out ? out[1] : err[1], 2);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    exec_child(argv, cwd, limits);
  }
  close(in[0]);
  // While the parent held a write end, read would never report the end of the output and the loop
  // below would not finish.
  close(out[1]);
  close(err[1]);
  if (limits.parent_delay_ms > 0) usleep(useconds_t(limits.parent_delay_ms) * 1000);
  run_result r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    // Both streams are watched together: a program blocked on a full error pipe would never finish
    // if the parent read its output alone. poll skips an entry whose fd is -1.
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
  // Reached once both write ends are closed everywhere, including in processes the program itself
  // started and left running with them.
  waitpid(pid, &raw, 0);
  r.status = status_of(raw);
  r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return r;
}

// Waits until the text once has appeared in the program's output, takes /proc/PID/status at that
// moment, then ends the program with SIGTERM. The result is empty if the text does not come within
// 10 seconds or before the output ends.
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
    // The wait is cut into 100 ms pieces so that a silent program cannot hold the loop past its
    // deadline.
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    seen.append(chunk, size_t(n));
  }
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  if (seen.find(once) != std::string::npos) status = read_file("/proc/" + std::to_string(pid) + "/status");
  kill(pid, SIGTERM);
  // Closed before the wait, so that a program blocked on a full pipe is released instead of
  // holding up waitpid.
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return status;
}

namespace {

// What a shell does to the terminal at fg, then SIGCONT; true once the
// program has the terminal in key mode again (within 10 seconds).
bool resume_as_a_shell(int master, pid_t pid) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t;
  tcgetattr(slave, &t);
  // Line mode has to be set before SIGCONT: the loop below takes a cleared ICANON as the program's
  // doing, and one left over from before the stop would end it at once.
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
  // A line-mode terminal built from zeros: Enter's CR is read as a newline, and a newline is
  // printed as CR LF, so the text a test expects needs crlf(). Byte 3 interrupts, and byte 4 ends
  // the input.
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
    // login_tty starts a new session with the slave as its controlling terminal and as descriptors
    // 0 to 2. The child's pid is then also its process group, which the kill(-pid, ...) calls rely
    // on.
    if (login_tty(slave) != 0) _exit(124);
    exec_argv(bounded(argv), cwd, {});
  }
  // With the parent's copy gone, reading the master fails once the last process on the slave side
  // has closed it; that is how the loop below learns of the end.
  close(slave);
  run_result r;
  size_t step = 0, searched = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    while (step < steps.size()) {
      size_t at = r.out.find(steps[step].wait_for, searched);
      if (at == std::string::npos) break;
      // The next search starts past this match, so two steps that wait for the same text need it
      // twice. With "? " in both and the output "a? b? ", the first matches at 1 and moves
      // searched to 3, the second matches at 4.
      searched = at + steps[step].wait_for.size();
      // Within a step the order is resume, keys, signal. Keys sent before the program is back in
      // key mode would meet a terminal that holds them until a newline.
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
    // One deadline covers all the steps together. A program still running then is killed, so the
    // result shows status 137 and signal 9 with the output read so far.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    // On Linux a negative result (EIO) is the usual end here, when nothing has the slave open any
    // more.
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

namespace {

// One parsed trace line. A repeat count is not kept: "r 379 7f *20" becomes a single entry.
struct access {
  char kind;
  unsigned address;
  unsigned value;
};

std::vector<access> accesses(const std::string& trace) {
  std::vector<access> list;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    access a{};
    // A line counts when it gives a character and two hexadecimal numbers. A note such as "#
    // nelvo: two lines" stops at the first number and is dropped.
    if (std::sscanf(line.c_str(), "%c %x %x", &a.kind, &a.address, &a.value) == 3)
      list.push_back(a);
  }
  return list;
}

}  // namespace

// Takes a data write as a byte sent when the very next access writes 0x04 or 0x05 two addresses
// up: "w 378 41", "w 37a 05" gives "A". A data write of 0x00 that directly follows a write to that
// same upper address is left out, so a zero counts when something else, such as a read, stands
// before it.
std::string bytes_sent(const std::string& trace) {
  auto list = accesses(trace);
  std::string bytes;
  // Written as i + 1 < size because each entry is compared with its successor, and because size -
  // 1 would wrap on an empty trace.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    const access &a = list[i], &b = list[i + 1];
    if (a.kind == 'w' && b.kind == 'w' && b.address == a.address + 2 &&
        (b.value == 0x04 || b.value == 0x05) && !(list[i].value == 0 && i > 0 &&
                                                 list[i - 1].kind == 'w' &&
                                                 list[i - 1].address == b.address))
      bytes += char(a.value);
  }
  return bytes;
}

// Rebuilds each byte from two nibbles, low one first. In "w 378 80, r 379 s1, w 378 00, r 379 s2,
// w 378 80", the 00 takes the low nibble from s1, and the last 80 takes the high nibble from s2
// and completes the byte. That same 80 also opens the next byte.
std::string bytes_received(const std::string& trace) {
  std::string bytes;
  int status = -1;  // the last status read since the last data write
  int last_data = -1;
  bool low_taken = false;
  int low = 0;
  for (const access& a : accesses(trace)) {
    // The low two address bits pick the register, so this works for a base that is a multiple of
    // 4, such as 0x378 or 0x3bc.
    if (a.kind == 'r' && (a.address & 3) == 1) {
      status = int(a.value);
    } else if (a.kind == 'w' && (a.address & 3) == 0) {
      if (a.value == 0x00 && last_data == 0x80 && status >= 0) {
        low = lines::nibble_of(uint8_t(status));
        low_taken = true;
      } else if (a.value == 0x80 && last_data == 0x00 && low_taken && status >= 0) {
        bytes += char(lines::byte_of(uint8_t(low), lines::nibble_of(uint8_t(status))));
        low_taken = false;
      } else {
        // A data write that fits neither turn drops the half byte, so a low nibble is never joined
        // with a later byte's high one.
        low_taken = false;
      }
      last_data = int(a.value);
      // Each data write forgets the status, so a nibble comes from a read made after the previous
      // write.
      status = -1;
    }
  }
  return bytes;
}

std::vector<std::string> writes(const std::string& trace) {
  std::vector<std::string> list;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("w ", 0) == 0) list.push_back(line);
  return list;
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The lines between the common start and the common end of two texts, as
// "-" (the golden file's) and "+" (what the run gave) lines.
std::string difference(const std::string& want, const std::string& got) {
  std::vector<std::string> a = lines_of(want), b = lines_of(got);
  size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
  size_t end_a = a.size(), end_b = b.size();
  while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) --end_a, --end_b;
  std::string text = "@@ line " + std::to_string(start + 1) + "\n";
  for (size_t i = start; i < end_a; ++i) text += "-" + a[i] + "\n";
  for (size_t i = start; i < end_b; ++i) text += "+" + b[i] + "\n";
  // getline drops the newline, so "a" and "a\n" have equal lines though the texts differ.
  if (end_a == start && end_b == start) text += "(the same lines; the line ends differ)\n";
  return text;
}

}  // namespace

void expect_golden(const std::string& name, const std::string& text) {
  std::string path = std::string(NELVO_GOLDEN) + "/" + name;
  // A missing file reads as empty, so a first regeneration shows each line as added.
  std::string want = exists(path) ? read_file(path) : "";
  const char* regenerate = std::getenv("NELVO_REGENERATE");
  if (regenerate && std::string(regenerate) == "1") {
    // Written anew on purpose: never a pass, so that the diff is looked at.
    write_file(path, text);
    if (want != text) ADD_FAILURE() << "rewrote " << name << ":\n" << difference(want, text);
    else GTEST_SKIP() << name << " regenerated, unchanged";
    return;
  }
  // ASSERT_TRUE returns from this function alone: the comparison is skipped, but the calling test
  // goes on.
  ASSERT_TRUE(exists(path)) << "no golden file " << name << "; run with NELVO_REGENERATE=1";
  if (want != text) ADD_FAILURE() << name << " differs:\n" << difference(want, text);
}

std::string hex(const std::string& bytes) {
  std::string text;
  char two[4];
  // As a signed char, 0x9B would be widened and print as FFFFFF9B. The buffer holds two digits, a
  // space and the NUL.
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X ", c);
    text += two;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// Lowest byte first: 40000 is 0x9C40 and gives 40 9C 00 00.
std::string le32(uint32_t n) { return {char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; }

std::string record(uint32_t length, std::string name, std::string ext) {
  // resize pads a short name with spaces and cuts a long one, so the record is 4 + 8 + 3 = 15
  // bytes: record(3, "RO", "TXT") is 03 00 00 00, then "RO      TXT".
  name.resize(8, ' ');
  ext.resize(3, ' ');
  return le32(length) + name + ext;
}

// The count includes the descriptor the iterator itself holds on the directory, so it is the
// difference between two calls that tells of a leak.
long open_files() { return long(std::distance(fs::directory_iterator("/proc/self/fd"), {})); }

}  // namespace nelvo::test
