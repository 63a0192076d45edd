// What a decoding learns of each kind of the PC's waits: the unit's answers
// beside the wait's budget, for the summary and the plot.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo {

// The answers of one kind of wait: how many took 0 reads, 1, 2 to 3, 4 to
// 7, ... (by_width[k]: those of bit width k), the slowest, beside the
// wait's budget; and the reads of each that ran out (its budget, or more
// when the PC read on past it).
struct wait_answers {
  std::string what;  // "handshake", "answer to a byte", ...
  long budget;
  std::string unit;  // "missed reads", "passes"
  std::array<uint64_t, 65> by_width;
  uint64_t most;
  std::vector<uint64_t> ran_out;
};

}  // namespace nelvo
