#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace nelvo {

double clock_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleep_seconds(double seconds) {
  if (!(seconds > 0)) return;
  double until = clock_seconds() + seconds;
  timespec at;
  at.tv_sec = time_t(until);
  at.tv_nsec = long((until - std::floor(until)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace nelvo
