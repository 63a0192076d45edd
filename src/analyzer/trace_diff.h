// Two traces set side by side by what crossed the cable, not by access: the
// exchanges, the link mode of each, every byte with the part of the
// protocol it belongs to, and how each exchange ended. A run on a failing
// set-up beside a good one. The two are decoded in step, so that what is
// held at once is only what one has decoded ahead of the other.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

namespace nelvo {

struct trace_comparison {
  bool differ = false;
  std::string told;       // the first difference, or that they agree
  size_t bad_line = 0;    // a line that is no access: where, in which
  int bad_trace = -1;     // 0 the first, 1 the second
};

trace_comparison compare_traces(std::istream& a, std::istream& b, const std::string& name_a,
                                const std::string& name_b, uint16_t base);

}  // namespace nelvo
