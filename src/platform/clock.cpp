/*
 * Reads the monotonic and the processor-time clocks as seconds, and sleeps against the monotonic
 * one.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace nelvo {

namespace {
double seconds_of(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

double clock_seconds() { return seconds_of(CLOCK_MONOTONIC); }

double cpu_seconds() { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }

void sleep_seconds(double seconds) {
  if (!(seconds > 0)) return;
  // The deadline is fixed once, so a sleep cut short by a signal resumes for the remainder only.
  double until = clock_seconds() + seconds;
  timespec at;
  at.tv_sec = time_t(until);
  at.tv_nsec = long((until - std::floor(until)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace nelvo
