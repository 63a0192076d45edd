// The poll loop of every wait: one register read and one bit test per poll.
#pragma once
#include <cstdint>

#include "platform/io.h"

namespace nelvo {

// Reads address until (value & mask) == want; each read that misses is
// charged to budget. False when the budget is spent. When no line can
// change before the next write, the first read tells the outcome: a miss
// spends the rest of the budget at once, each read still accounted.
template <class backend>
[[gnu::always_inline]] inline bool poll_until(backend& port, uint16_t address, uint8_t mask,
                                              uint8_t want, long& budget) {
  if (budget > 0 && port.settled()) {
    if ((port.read(address) & mask) == want) return true;
    port.skip_reads(address, budget - 1);
    budget = 0;
    return false;
  }
  for (; budget > 0; --budget)
    if ((port.read(address) & mask) == want) return true;
  return false;
}

}  // namespace nelvo
