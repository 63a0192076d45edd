#include "analyzer/vcd.h"

#include <memory>
#include <string>
#include <vector>

#include "lines/lines.h"
#include "platform/trace_line.h"

namespace nelvo {

namespace {

using lines::line;
using lines::reg;
constexpr const auto& all_lines = lines::all;
constexpr int line_count = int(all_lines.size());

// The unit's lines take at time 0 the levels of the first reads that show
// them: the accesses before those are held back until then.
class dump {
 public:
  dump(std::ostream& out, uint16_t base, bool vectors, const lines_read* read)
      : out_(out), base_(base), vectors_(vectors) {
    if (read) read_ = *read;
    for (int i = 0; i < line_count; ++i)
      if (!lines::driven_by_unit(all_lines[i])) read_.set(size_t(i));
  }

  // An access; with times, begun at ns (the end of the access before it).
  void access(const trace_access& a, bool timed, uint64_t ns) {
    timed_ = timed;
    if (started_) return show({a, ns});
    held_.push_back({a, ns});
    bool all_known = true;
    for (int i = 0; i < line_count; ++i) {
      if (a.kind == 'r' && level_[i] == 0 && shows(all_lines[i], a)) level_[i] = level_of(all_lines[i], a.value);
      all_known &= level_[i] != 0 || !lines::driven_by_unit(all_lines[i]) || !read_[size_t(i)];
    }
    if (all_known || held_.size() >= most_held) start();
  }

  // The lines some read of the trace shows, the PC's among them.
  const lines_read& read() const { return read_; }

  // The end of the trace; with times, at ns.
  uint64_t finish(uint64_t ns) {
    if (!started_) start();
    // The end after the last change, whatever the clock said: a viewer
    // takes a repeated stamp's change for none.
    uint64_t end = timed_ ? ns : time_;
    if (end <= stamped_) end = stamped_ + 1;
    out_ << '#' << end << '\n';
    return end;
  }

 private:
  static constexpr size_t most_held = 4096;

  static std::string code(int i) { return std::string(1, char('a' + i)); }

  reg of(const trace_access& a) const {
    int offset = a.address - base_;
    return offset == 0 ? reg::data : offset == 1 ? reg::status : reg::control;
  }
  // A read shows the unit's lines; a write shows the PC's, and a read of
  // the control register shows its lines as they stand, a strobe or init
  // line that the cable holds too.
  bool shows(const line& l, const trace_access& a) const {
    if (l.in != of(a)) return false;
    return a.kind == 'w' ? !lines::driven_by_unit(l) : lines::driven_by_unit(l) || l.in == reg::control;
  }
  static char level_of(const line& l, uint8_t value) { return lines::level(l, value) ? '1' : '0'; }

  // Beside the lines, the data lines as one byte (D) and the nibble lines
  // as one nibble, nAck to nError (nibble), so that a byte can be read off
  // the picture.
  static constexpr const char* data_code = "D";
  static constexpr const char* nibble_code = "N";

  void start() {
    out_ << (timed_ ? "$timescale 1 ns $end\n" : "$timescale 1 us $end\n") << "$scope module parport $end\n";
    // A line of the unit's that no read of the trace shows keeps its place
    // (sigrok's decoders take channels by place), named so that its
    // unknown level, which viewers draw as low, is not taken for one.
    for (int i = 0; i < line_count; ++i)
      out_ << "$var wire 1 " << code(i) << ' ' << dumped_name(all_lines[i], read_) << " $end\n";
    if (vectors_) out_ << "$var wire 8 " << data_code << " D $end\n$var wire 4 " << nibble_code << " nibble $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    // The PC's lines at rest until it writes them; a line of the unit that
    // no read showed is unknown.
    for (int i = 0; i < line_count; ++i) {
      if (!lines::driven_by_unit(all_lines[i])) level_[i] = all_lines[i].in == reg::data ? '0' : '1';
      if (level_[i] == 0) level_[i] = 'x';
      out_ << level_[i] << code(i) << '\n';
    }
    if (vectors_) out_ << 'b' << data_levels() << ' ' << data_code << "\nb" << nibble_levels() << ' ' << nibble_code << '\n';
    shown_data_ = data_levels();
    shown_nibble_ = nibble_levels();
    out_ << "$end\n";
    started_ = true;
    for (const timed_access& a : held_) show(a);
    held_.clear();
  }

  // An access and, with times, when it began.
  struct timed_access {
    trace_access a;
    uint64_t ns;
  };

  void show(const timed_access& t) {
    const trace_access& a = t.a;
    if (timed_) time_ = t.ns;
    for (int i = 0; i < line_count; ++i)
      if (shows(all_lines[i], a)) set(i, level_of(all_lines[i], a.value));
    if (vectors_) {
      set_vector(data_levels(), data_code, shown_data_);
      set_vector(nibble_levels(), nibble_code, shown_nibble_);
    }
    if (!timed_) time_ = saturated_sum(time_, a.count);  // one access a microsecond
  }

  // The levels of the lines from first to first + count, the first the
  // lowest bit; 'x' where one is unknown.
  std::string levels(int first, int count) const {
    std::string bits;
    for (int i = first + count - 1; i >= first; --i) bits += level_[i] ? level_[i] : 'x';
    return bits;
  }
  std::string data_levels() const { return levels(lines::index_of(lines::D7) - 7, 8); }  // D0 to D7
  std::string nibble_levels() const {  // nAck, PE, Select, nError: bit 3 first
    return std::string{level_[lines::index_of(lines::nAck)], level_[lines::index_of(lines::PE)],
                       level_[lines::index_of(lines::Select)], level_[lines::index_of(lines::nError)]};
  }
  void set_vector(const std::string& bits, const char* name, std::string& shown) {
    if (bits == shown) return;
    stamp();
    out_ << 'b' << bits << ' ' << name << '\n';
    shown = bits;
  }

  void stamp() {
    if (stamped_ != time_ || !changed_) {
      if (stamped_ != time_) out_ << '#' << time_ << '\n';
      stamped_ = time_;
    }
    changed_ = true;
  }

  void set(int i, char level) {
    if (level_[i] == level) return;
    level_[i] = level;
    stamp();
    out_ << level << code(i) << '\n';
  }

  std::ostream& out_;
  uint16_t base_;
  bool vectors_;
  bool started_ = false;
  std::vector<timed_access> held_;
  bool timed_ = false;  // time_ in ns from the trace's time notes
  char level_[line_count] = {};  // '0', '1', 'x'; 0 until known
  lines_read read_ = lines_read().set();  // some read of the trace shows the line
  uint64_t time_ = 0;
  uint64_t stamped_ = 0;
  bool changed_ = false;  // a change was dumped after $dumpvars
  std::string shown_data_, shown_nibble_;  // the vectors as last dumped
};

}  // namespace

std::string dumped_name(const lines::line& l, const lines_read& read) {
  return std::string(l.name) + (read[size_t(lines::index_of(l))] ? "" : "_not_read");
}

lines_read unit_lines_read(std::istream& in, uint16_t base) {
  lines_read read;
  trace_access a;
  std::string text;
  for (line_got got; (got = read_line(in, text)) != line_got::end;) {
    if (got == line_got::too_long || !parse_trace_line(text, a)) continue;
    if (!base && a.kind == 'w') base = uint16_t(a.address - 2);
    if (a.kind != 'r' || !base) continue;
    const int offset = a.address - base;
    for (int i = 0; i < line_count; ++i)
      if (lines::driven_by_unit(all_lines[i]) && int(all_lines[i].in) == offset) read.set(size_t(i));
  }
  return read;
}

size_t trace_to_vcd(std::istream& in, std::ostream& out, uint16_t base, bool vectors, dump_end* end,
                    const lines_read* read) {
  std::unique_ptr<dump> vcd;
  std::string text, next;
  trace_access a;
  uint64_t ended = 0, ns = 0;  // the end of the last access, in a trace with times
  line_got got = read_line(in, next), next_got = got;
  bool timed = false;
  for (size_t number = 1; got != line_got::end; ++number, got = next_got) {
    if (got == line_got::too_long) return number;
    std::swap(text, next);
    next_got = read_line(in, next);
    const bool have_next = next_got == line_got::line;
    if (parse_trace_time(text, ns)) {
      ended = ns;
      continue;
    }
    if (text.rfind("# ", 0) == 0) continue;  // a note of the emulated unit
    if (!parse_trace_line(text, a)) return number;
    timed = timed || (have_next && parse_trace_time(next, ns));
    // Without a base: the first access is the control register's idle write.
    if (!vcd) vcd = std::make_unique<dump>(out, base ? base : uint16_t(a.address - 2), vectors, read);
    vcd->access(a, timed, ended);
  }
  if (!vcd) vcd = std::make_unique<dump>(out, base, vectors, read);
  const uint64_t at = vcd->finish(ended);
  if (end) *end = {at, timed, vcd->read()};
  return 0;
}

}  // namespace nelvo
