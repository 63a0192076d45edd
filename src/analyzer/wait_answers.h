// What a decoding learns of each kind of the PC's waits: the unit's answers
// beside the wait's budget, for the summary and the plot.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace nelvo {

// The answers of one kind of wait: how many took 0 reads, 1, 2 to 3, 4 to
// 7, ... (by_width[k]: those of bit width k), the slowest, beside the
// wait's budget; and the waits that ran out, counted by the bit width of
// their reads alike (the budget, or more when the PC read on past it):
// counts alone, whatever the length of the trace.
struct wait_answers {
  std::string what;  // "handshake", "answer to a byte", ...
  long budget;
  std::string unit;  // "missed reads", "passes"
  std::array<uint64_t, 65> by_width;
  uint64_t most;
  std::array<uint64_t, 65> ran_out_by_width;
  uint64_t ran_out;  // how many ran out
};

}  // namespace nelvo
