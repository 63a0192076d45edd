// The poll loop of every wait: one register read and one bit test per poll.
#pragma once
#include <cstdint>

namespace nelvo {

// Reads address until (value & mask) == want; each read that misses is
// charged to budget. False when the budget is spent. An emulated unit says
// after how many reads no line can change before the next write: from
// there the next read tells the outcome, and a miss spends the rest of the
// budget at once, each read still accounted. A real port never settles.
template <class backend>
[[gnu::always_inline]] inline bool poll_until(backend& port, uint16_t address, uint8_t mask,
                                              uint8_t want, long& budget) {
  const long settled_at = budget - port.reads_until_settled(budget);
  for (; budget > settled_at; --budget)
    if ((port.read(address) & mask) == want) return true;
  if (budget == 0) return false;
  if ((port.read(address) & mask) == want) return true;
  port.skip_reads(address, budget - 1);
  budget = 0;
  return false;
}

}  // namespace nelvo
