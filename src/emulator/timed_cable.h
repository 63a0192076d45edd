// The emulated cable on a slow bus: each access lasts a given time from its
// start, as on an ISA port; the time between accesses adds to it.
#pragma once
#include <cstdint>

#include "emulator/cable.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace nelvo {

// The clock of the accesses: the processor's time-stamp counter where there
// is one (read in a few nanoseconds; the system clock takes several times
// that, which would lengthen each access), else the system clock.
#if defined(__x86_64__) || defined(__i386__)
inline uint64_t access_clock() { return __rdtsc(); }
#else
uint64_t access_clock();
#endif

class timed_cable {
 public:
  timed_cable(cable& wire, long nanoseconds);

  [[gnu::always_inline]] uint8_t read(uint16_t address) {
    uint64_t start = access_clock();
    uint8_t value = wire_.read(address);
    wait_from(start);
    return value;
  }
  [[gnu::always_inline]] void write(uint16_t address, uint8_t value) {
    uint64_t start = access_clock();
    wire_.write(address, value);
    wait_from(start);
  }

 private:
  void wait_from(uint64_t start) const {
    while (access_clock() - start < ticks_) {
    }
  }

  cable& wire_;
  uint64_t ticks_;  // of the access clock, per access
};

}  // namespace nelvo
