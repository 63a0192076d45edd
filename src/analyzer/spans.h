// The spans of what the decoder tells: each line it writes begins with the
// trace lines it comes from and the register accesses they hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>

namespace nelvo {

// Begins each line told with the span of trace lines it comes from (those
// read since the line before it was told: "12-40", or "12" for one), and
// the span of register accesses they hold, counted from 0 as the VCD's
// time in microseconds ("t=130-262400"); in a trace with times, how long
// they took too, from the end of the line before the first to the end of
// the last ("t=130-262400, 0.262270 s").
class spans final : public std::streambuf {
 public:
  explicit spans(std::ostream& out) : out_(out) {}
  // The trace line now read, and the accesses up to its end.
  void at(size_t line, uint64_t accesses) {
    current_ = line;
    accesses_ = accesses;
  }
  // The time at the end of the line now read, in ns.
  void ends_at(uint64_t ns) {
    timed_ = true;
    ends_ = ns;
  }
  void whole_trace() {  // every line from here on comes from all of it
    whole_ = true;
    first_ = 1;
    first_access_ = 0;
    began_ = 0;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (line_start_) {
      size_t first = first_ < current_ ? first_ : current_;
      out_ << first;
      if (first != current_) out_ << '-' << current_;
      uint64_t last_access = accesses_ > 0 ? accesses_ - 1 : 0;
      uint64_t first_access = first_access_ < last_access ? first_access_ : last_access;
      out_ << " (t=" << first_access;
      if (first_access != last_access) out_ << '-' << last_access;
      if (timed_) {
        char took[32];
        std::snprintf(took, sizeof took, ", %.6f s", double(ends_ - (began_ < ends_ ? began_ : ends_)) / 1e9);
        out_ << took;
      }
      out_ << "): ";
      line_start_ = false;
    }
    out_.put(char(c));
    if (c == '\n') {
      line_start_ = true;
      first_ = whole_ ? 1 : current_ + 1;
      first_access_ = whole_ ? 0 : accesses_;
      began_ = whole_ ? 0 : ends_;
    }
    return c;
  }

 private:
  std::ostream& out_;
  size_t first_ = 1, current_ = 1;
  uint64_t first_access_ = 0, accesses_ = 0;
  bool line_start_ = true;
  bool whole_ = false;
  bool timed_ = false;
  uint64_t began_ = 0, ends_ = 0;  // ns: the end of the line before the span, and of its last
};

}  // namespace nelvo
