#include "emulator/timed_cable.h"

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace nelvo {

namespace {

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

#if defined(__x86_64__) || defined(__i386__)
// Both clocks at one moment: of a few readings, the one that nothing
// interrupted between its reads of the access clock.
void both_clocks(uint64_t& ns, uint64_t& ticks) {
  uint64_t shortest = UINT64_MAX;
  for (int i = 0; i < 5; ++i) {
    const uint64_t c0 = access_clock(), t = now_ns(), c1 = access_clock();
    if (c1 - c0 >= shortest) continue;
    shortest = c1 - c0;
    ns = t;
    ticks = c0 + shortest / 2;
  }
}
#endif

double ticks_per_ns() {
#if defined(__x86_64__) || defined(__i386__)
  uint64_t t0 = 0, c0 = 0, t1 = 0, c1 = 0;
  both_clocks(t0, c0);
  do both_clocks(t1, c1);
  while (t1 - t0 < 5000000);
  return double(c1 - c0) / double(t1 - t0);
#else
  return 1.0;
#endif
}

// Waits of a given length as the accesses make them, in real time; the
// clock reads and the overshoot of the last one make each a little longer.
// The least of many short batches: one that no interrupt and no other
// process lengthened, however busy the machine.
double mean_wait_ns(uint64_t wait_ticks) {
  constexpr int batches = 400, rounds = 10;
  double least = 1e18;
  for (int b = 0; b < batches; ++b) {
    uint64_t t0 = now_ns();
    for (int i = 0; i < rounds; ++i) {
      uint64_t start = access_clock();
      while (access_clock() - start < wait_ticks) {
      }
    }
    least = std::min(least, double(now_ns() - t0) / rounds);
  }
  return least;
}

// The wait that makes an access last the time asked for: the time the clock
// itself takes is taken off. That time is the same for a wait of any
// length, and is measured on one of 10 us at most, so that the measure
// stays short for the longest access (1 s).
uint64_t wait_ticks_for(long nanoseconds) {
  constexpr long longest_measured = 10000;
  double per_ns = ticks_per_ns();
  uint64_t wanted = uint64_t(double(nanoseconds) * per_ns);
  const long measured = std::min(nanoseconds, longest_measured);
  double excess = mean_wait_ns(uint64_t(double(measured) * per_ns)) - double(measured);
  if (excess <= 0 || excess >= double(nanoseconds)) return wanted;
  return uint64_t((double(nanoseconds) - excess) * per_ns);
}

}  // namespace

#if !defined(__x86_64__) && !defined(__i386__)
uint64_t access_clock() { return now_ns(); }
#endif

timed_cable::timed_cable(cable& wire, long nanoseconds)
    : wire_(wire), ticks_(wait_ticks_for(nanoseconds)) {}

}  // namespace nelvo
