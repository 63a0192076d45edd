// The poll loop of every wait: one register read and one bit test per poll.
#pragma once
#include <cstdint>

#include "platform/io.h"

namespace nelvo {

// Reads address until (value & mask) == want; each read that misses is
// charged to budget. False when the budget is spent.
template <class backend>
[[gnu::always_inline]] inline bool poll_until(backend& port, uint16_t address, uint8_t mask,
                                              uint8_t want, long& budget) {
  for (; budget > 0; --budget)
    if ((port.read(address) & mask) == want) return true;
  return false;
}

}  // namespace nelvo
