#include "platform/terminal.h"

#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"

namespace nelvo {

namespace {

constexpr int input_fd = 0;
constexpr int escape_wait_ms = 30;  // the rest of a key sequence comes at once

bool on_terminal = false;
termios saved_mode;
enum class mode { as_found, line, keys } current = mode::as_found;

// What the word reader has taken from standard input and not used yet.
char words[4096];
size_t words_at = 0, words_len = 0;
bool words_end = false;

// Key codes read and not yet handed out (a two-code key, an Esc read ahead).
int keys[8];
int keys_at = 0, keys_len = 0;
bool keys_end = false;

termios program_mode;  // the mode set last, put back after a stop

// Whether the program is the terminal's foreground job. A job in the
// background leaves the terminal's modes alone and reads no keys: either
// would stop it (SIGTTOU, SIGTTIN) until the user brings it back. Those
// signals come only from the controlling terminal: on a terminal that is
// not the process's own (tcgetpgrp fails: setsid, a terminal handed over)
// there is no background.
bool in_foreground() {
  const pid_t foreground = tcgetpgrp(input_fd);
  return foreground < 0 || foreground == getpgrp();
}

void restore_terminal() {
  if (on_terminal && current != mode::as_found && in_foreground()) tcsetattr(input_fd, TCSANOW, &saved_mode);
}

void set_mode(mode wanted) {
  if (!on_terminal || current == wanted || !in_foreground()) return;
  termios t = saved_mode;
  if (wanted == mode::keys) {
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  } else {
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
  }
  current = mode::as_found;  // a signal meanwhile touches nothing
  program_mode = t;
  tcsetattr(input_fd, TCSANOW, &t);
  current = wanted;
}

// Back from a stop: the shell has put the terminal in its own mode.
void on_continue(int) {
  int saved_errno = errno;
  if (current != mode::as_found && in_foreground()) tcsetattr(input_fd, TCSANOW, &program_mode);
  errno = saved_errno;
}

void on_stop(int);

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Ctrl-Z: the user's mode while stopped, the program's again after.
void on_stop(int) {
  int saved_errno = errno;
  restore_terminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  catch_signal(SIGTSTP, on_stop);
  errno = saved_errno;
  on_continue(SIGCONT);
}

ssize_t read_some(char* into, size_t size) {
  ssize_t n;
  do n = ::read(input_fd, into, size);
  while (n < 0 && errno == EINTR);
  return n;
}

bool readable(int timeout_ms) {
  pollfd p = {input_fd, POLLIN, 0};
  int n;
  do n = poll(&p, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

int next_char() {
  if (words_at < words_len) return (unsigned char)words[words_at++];
  if (words_end) return EOF;
  set_mode(mode::line);
  ssize_t n = read_some(words, sizeof words);
  if (n <= 0) {
    words_end = true;
    return EOF;
  }
  words_at = 1;
  words_len = size_t(n);
  return (unsigned char)words[0];
}

void push_key(int code) {
  if (keys_len < int(sizeof keys / sizeof keys[0])) keys[keys_len++] = code;
}

int raw_byte(int timeout_ms) {
  if (timeout_ms >= 0 && !readable(timeout_ms)) return -1;
  char c;
  if (read_some(&c, 1) != 1) return -1;
  return (unsigned char)c;
}

// The scan code of a terminal key sequence: a cursor, editing or function
// key as DOS numbers it; 0 for one DOS has no key for.
int known_scan_code(int parameter, int final) {
  switch (final) {
    case 'A': return 72;  // cursor up
    case 'B': return 80;  // cursor down
    case 'C': return 77;  // cursor right
    case 'D': return 75;  // cursor left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'E': return 76;  // keypad 5
    case 'Z': return 15;  // shift-tab
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    case '~': break;
    default: return 0;
  }
  switch (parameter) {
    case 1: case 7: return 71;
    case 2: return 82;  // insert
    case 3: return 83;  // delete
    case 4: case 8: return 79;
    case 5: return 73;  // page up
    case 6: return 81;  // page down
    case 11: case 12: case 13: case 14: case 15: return 59 + parameter - 11;  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + parameter - 17;  // F6-F10
    case 23: return 133;  // F11
    case 24: return 134;  // F12
    default: return 0;
  }
}

// Any other sequence is an extended key DOS does not know: its last byte
// stands for the scan code, so that it still comes as two codes.
int scan_code(int parameter, int final) {
  int known = known_scan_code(parameter, final);
  return known != 0 ? known : final;
}

constexpr int most_parameter = 9999;  // more digits than any key sends

// One key from the terminal, as DOS codes.
void read_terminal_key() {
  int b = raw_byte(-1);
  if (b < 0) {
    keys_end = true;
    return;
  }
  // An Enter typed before the terminal left line mode stands in its queue
  // as LF: it is the Enter it was.
  if (b != key_esc) {
    push_key(b == '\n' ? key_enter : b);
    return;
  }
  int c = raw_byte(escape_wait_ms);
  if (c != '[' && c != 'O') {
    push_key(key_esc);
    if (c >= 0) push_key(c);
    return;
  }
  int parameter = 0, d;
  while ((d = raw_byte(escape_wait_ms)) >= 0 && (std::isdigit(d) || d == ';'))
    parameter = d == ';' ? 0 : std::min(parameter * 10 + (d - '0'), most_parameter);
  // Esc and '[' or 'O' alone is Alt-[ or Alt-O.
  push_key(0);
  push_key(d >= 0 ? scan_code(parameter, d) : c == '[' ? 26 : 24);
}

// One byte from a pipe or file, as it stands; LF reads as Enter.
void read_plain_key() {
  int b = raw_byte(-1);
  if (b < 0)
    keys_end = true;
  else
    push_key(b == '\n' ? key_enter : b);
}

void read_one_key() {
  if (on_terminal) {
    set_mode(mode::keys);
    read_terminal_key();
  } else {
    read_plain_key();
  }
}

}  // namespace

void console_open() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  on_terminal = isatty(input_fd) && tcgetattr(input_fd, &saved_mode) == 0;
  if (!on_terminal) return;
  on_every_exit(restore_terminal);
  catch_signal(SIGTSTP, on_stop);
  catch_signal(SIGCONT, on_continue);
}

namespace {
bool quiet_progress = false;
console_sink diverted = nullptr;

void show(const char* text) {
  if (diverted) return diverted(text, std::strlen(text));
  std::fputs(text, stdout);
}
}  // namespace

void divert_console(console_sink sink) { diverted = sink; }

bool output_joins_standard_error() {
  struct stat out, error;
  return fstat(1, &out) == 0 && fstat(2, &error) == 0 && out.st_dev == error.st_dev && out.st_ino == error.st_ino &&
         !isatty(1);
}

void con_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (diverted) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    show(text);
  } else {
    std::vprintf(format, args);
  }
  va_end(args);
}

void set_quiet(bool quiet) { quiet_progress = quiet; }

void con_progress(const char* text) {
  if (!quiet_progress) show(text);
}

void con_error(const std::string& text) { host_line(text); }

word_result read_word(char* word, size_t size) {
  int c;
  do c = next_char();
  while (c != EOF && std::isspace(c));
  if (c == EOF) return word_result::end;
  size_t len = 0;
  bool too_long = false;
  for (; c != EOF && !std::isspace(c); c = next_char()) {
    if (len + 1 < size)
      word[len++] = char(c);
    else
      too_long = true;
  }
  word[len] = 0;
  return too_long ? word_result::too_long : word_result::word;
}

void expect_words() { set_mode(mode::line); }
void expect_keys() { set_mode(mode::keys); }

void reset_console_input() {
  words_at = words_len = 0;
  words_end = false;
  keys_at = keys_len = 0;
  keys_end = false;
}

bool keys_readable() { return !on_terminal || in_foreground(); }

void rest_until_key(double seconds) {
  if (on_terminal && !keys_end && in_foreground()) {
    // A key read ahead (the second code of a cursor key) is taken at once.
    if (keys_at == keys_len) readable(int(seconds * 1000));
    return;
  }
  sleep_seconds(seconds);
}

bool key_waiting() {
  if (keys_at < keys_len) return true;
  if (keys_end || !keys_readable()) return false;
  if (on_terminal) set_mode(mode::keys);
  if (!readable(0)) return false;
  keys_at = keys_len = 0;
  read_one_key();
  return keys_at < keys_len;
}

int read_key() {
  if (keys_at == keys_len && !keys_readable()) return -1;
  if (keys_at == keys_len) {
    keys_at = keys_len = 0;
    while (keys_len == 0 && !keys_end) read_one_key();
    if (keys_len == 0) return -1;
  }
  return keys[keys_at++];
}

void echo_key(int code) {
  const char key = char(code);
  if (diverted) return diverted(&key, 1);
  std::putchar(code);
}

}  // namespace nelvo
