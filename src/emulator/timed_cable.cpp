#include "emulator/timed_cable.h"

#include <time.h>

#include <algorithm>

namespace nelvo {

namespace {

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

double ticks_per_ns() {
#if defined(__x86_64__) || defined(__i386__)
  uint64_t t0 = now_ns(), c0 = access_clock();
  while (now_ns() - t0 < 5000000) {
  }
  uint64_t t1 = now_ns(), c1 = access_clock();
  return double(c1 - c0) / double(t1 - t0);
#else
  return 1.0;
#endif
}

// Waits of a given length as the accesses make them, in real time; the
// clock reads and the overshoot of the last one make each a little longer.
// The least of several batches: one that no interrupt lengthened.
double mean_wait_ns(uint64_t wait_ticks) {
  constexpr int batches = 8, rounds = 500;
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
