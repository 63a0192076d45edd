// The spans of what the decoder tells: each line it writes begins with the
// trace lines it comes from and the register accesses they hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace nelvo {

// Begins each line told with the span of trace lines it comes from (those
// read since the line before it was told: "12-40", or "12" for one), and
// the span of register accesses they hold, counted from 0 as the VCD's
// time in microseconds ("t=130-262400").
class spans final : public std::streambuf {
 public:
  explicit spans(std::ostream& out) : out_(out) {}
  // The trace line now read, and the accesses up to its end.
  void at(size_t line, uint64_t accesses) {
    current_ = line;
    accesses_ = accesses;
  }
  void whole_trace() {  // every line from here on comes from all of it
    whole_ = true;
    first_ = 1;
    first_access_ = 0;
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
      out_ << "): ";
      line_start_ = false;
    }
    out_.put(char(c));
    if (c == '\n') {
      line_start_ = true;
      first_ = whole_ ? 1 : current_ + 1;
      first_access_ = whole_ ? 0 : accesses_;
    }
    return c;
  }

 private:
  std::ostream& out_;
  size_t first_ = 1, current_ = 1;
  uint64_t first_access_ = 0, accesses_ = 0;
  bool line_start_ = true;
  bool whole_ = false;
};

}  // namespace nelvo
