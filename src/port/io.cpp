#include "port/io.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/trace_line.h"
#include "text/numbers.h"

namespace nelvo {

port_io* io = nullptr;

namespace {

trace_io* active_trace = nullptr;

// Writes every byte; the cause (errno) when one could not be written.
int write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes += n;
    size -= size_t(n);
  }
  return 0;
}

}  // namespace

void put_note(const char* prefix, const char* text, size_t length) {
  char line[longest_note_line];
  (void)write_all(2, line, size_t(put_trace_note(line, prefix, text, length) - line));
}

void end_trace() {
  if (active_trace) active_trace->end();
}

trace_io::trace_io(port_io& inner, int fd, std::string name, bool timed)
    : inner_(inner), fd_(fd), name_(std::move(name)), timed_(timed) {
  if (timed_) start_ns_ = now();
  active_trace = this;
  on_every_exit(end_trace);
}

uint64_t trace_io::now() const {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec) - start_ns_;
}

uint8_t trace_io::read(uint16_t address) {
  uint8_t value = inner_.read(address);
  if (timed_) last_ns_ = now();
  if (run_count_ != 0 && run_address_ == address && run_value_ == value) {
    ++run_count_;
    return value;
  }
  flush();
  run_address_ = address;
  run_value_ = value;
  run_count_ = 1;
  return value;
}

void trace_io::write(uint16_t address, uint8_t value) {
  flush();
  inner_.write(address, value);
  if (timed_) last_ns_ = now();
  line('w', address, value, 1);
}

// Appends one line; it counts only once it is whole.
void trace_io::line(char kind, uint16_t address, uint8_t value, uint64_t count) {
  if (used_ + longest_trace_line + longest_time_line > buffer_size) drain();
  char* at = put_trace_line(buffer_ + used_, {kind, address, value, count});
  if (timed_) at = put_trace_time(at, last_ns_);
  used_ = size_t(at - buffer_);
}

// Writes the gathered lines; a signal that comes meanwhile waits, so that
// no line is written twice.
void trace_io::drain() {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  write_out(buffer_, used_);
  used_ = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void trace_io::note(const char* text) { note(text, std::strlen(text)); }

void trace_io::note(const char* text, size_t length, const char* prefix) {
  flush();
  if (used_ + longest_note_line > buffer_size) drain();
  used_ = size_t(put_trace_note(buffer_ + used_, prefix, text, length) - buffer_);
}

void trace_io::say(const char* prefix, const char* text, size_t length) {
  if (fd_ < 0) return put_note(prefix, text, length);  // the trace is out: a note after it
  note(text, length, prefix);
  put_out();
}

void trace_io::put_out() {
  flush();
  drain();
}

void trace_io::flush() {
  if (run_count_ != 0) line('r', run_address_, run_value_, run_count_);
  run_count_ = 0;
}

// The first write that fails is said, in one line that a signal handler
// may write too; the trace is left as far as it came.
void trace_io::write_out(const char* bytes, size_t size) {
  if (fd_ < 0 || failed_ || size == 0) return;
  const int cause = write_all(fd_, bytes, size);
  if (cause == 0) return;
  failed_ = true;
  char line[600];
  char* end = line + sizeof line;
  char* at = text::put(line, end, "cannot write the trace ");
  at = text::put(at, end, name_.c_str());
  at = text::put(at, end, ": ");
  at = text::put(at, end, strerrordesc_np(cause));
  at = text::put(at, end, "; the rest of it is lost, the transfer goes on");
  host_line_raw(line, size_t(at - line));  // never into the trace that failed
}

void trace_io::end() {
  if (fd_ < 0) return;
  write_out(buffer_, used_);
  used_ = 0;
  if (run_count_ != 0) {
    // The pending run, formatted apart: the buffer may be half-way through
    // a line that the interrupted code was writing.
    char last[longest_trace_line + longest_time_line];
    char* at = put_trace_line(last, {'r', run_address_, run_value_, run_count_});
    if (timed_) at = put_trace_time(at, last_ns_);
    write_out(last, size_t(at - last));
    run_count_ = 0;
  }
  ::close(fd_);
  fd_ = -1;
}

void trace_io::close() {
  flush();
  end();
  if (active_trace == this) active_trace = nullptr;
}

}  // namespace nelvo
