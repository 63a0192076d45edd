/*
 * Turns QEMU's parallel port events into register trace lines on demand. Reading the stream drives
 * underflow(), which takes in events until put() has made at least one line or the input ends;
 * run_ carries a run of equal reads from one call to the next.
 */
#include "analyzer/qemu_trace.h"

#include <cstdio>
#include <string>

#include "platform/trace_line.h"

namespace nelvo {

namespace {

// "parallel_ioport_read read [SW] addr 0x02 val 0xcc", perhaps behind a
// "pid@time:" prefix.
bool parse_event(const std::string& line, char& kind, unsigned& offset, unsigned& value) {
  size_t at = line.find("parallel_ioport_");
  if (at == std::string::npos) return false;
  // 16 is the length of "parallel_ioport_".
  std::string rest = line.substr(at + 16);
  if (rest.rfind("read", 0) == 0)
    kind = 'r';
  else if (rest.rfind("write", 0) == 0)
    kind = 'w';
  else
    return false;
  size_t addr = rest.find("addr ");
  return addr != std::string::npos &&
         std::sscanf(rest.c_str() + addr, "addr %x val %x", &offset, &value) == 2;
}

}  // namespace

void qemu_trace_source::put(const trace_access& access) {
  char text[longest_trace_line];
  lines_.append(text, size_t(put_trace_line(text, access) - text));
}

// Longer than any event line of QEMU's parallel port: another event's, not
// kept.
constexpr size_t longest_event_line = 4096;

int qemu_trace_source::underflow() {
  lines_.clear();
  std::string line;
  while (lines_.empty() && !ended_) {
    char kind;
    unsigned offset, value;
    const line_got got = read_line(in_, line, longest_event_line);
    if (got == line_got::end) {
      ended_ = true;
      if (run_.count > 0) put(run_);
      break;
    }
    if (got == line_got::too_long || !parse_event(line, kind, offset, value)) continue;
    ++count_;
    const trace_access access{kind, uint16_t(base_ + offset), uint8_t(value), 1};
    // Three reads of 7f at 379 and then a write give one read line with count 3, put out only when
    // the write arrives, and the write's own line right after it. A write leaves count at 0, so
    // writes are never folded.
    if (kind == 'r' && run_.count > 0 && run_.address == access.address && run_.value == access.value) {
      ++run_.count;
      continue;
    }
    if (run_.count > 0) put(run_);
    run_ = access;
    if (kind == 'w') {
      put(run_);
      run_.count = 0;
    }
  }
  // Still empty only at the end of the input; ended_ stays set, so later calls end here too
  // without reading in_.
  if (lines_.empty()) return traits_type::eof();
  setg(lines_.data(), lines_.data(), lines_.data() + lines_.size());
  return traits_type::to_int_type(lines_[0]);
}

long qemu_to_trace(std::istream& in, std::ostream& out, uint16_t base) {
  qemu_trace_source source(in, base);
  std::istream converted(&source);
  out << converted.rdbuf();
  return source.accesses();
}

}  // namespace nelvo
