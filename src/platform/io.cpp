#include "platform/io.h"

#include <time.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace nelvo {

port_io* io = nullptr;
cable* wire = nullptr;

uint8_t trace_io::read(uint16_t address) {
  uint8_t value = inner_.read(address);
  if (run_count_ != 0 && run_address_ == address && run_value_ == value) {
    ++run_count_;
    return value;
  }
  flush();
  run_address_ = address;
  run_value_ = value;
  run_count_ = 1;
  return value;
}

void trace_io::write(uint16_t address, uint8_t value) {
  flush();
  inner_.write(address, value);
  std::fprintf(out_, "w %x %02x\n", address, value);
}

void trace_io::flush() {
  if (run_count_ == 1)
    std::fprintf(out_, "r %x %02x\n", run_address_, run_value_);
  else if (run_count_ > 1)
    std::fprintf(out_, "r %x %02x *%llu\n", run_address_, run_value_,
                 static_cast<unsigned long long>(run_count_));
  run_count_ = 0;
}

void trace_io::close() {
  flush();
  std::fflush(out_);
}

namespace {

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's time-stamp counter: read in a few nanoseconds, where the
// system clock takes several times that, which would lengthen each access.
uint64_t ticks() { return __rdtsc(); }

double ticks_per_ns() {
  uint64_t t0 = now_ns(), c0 = ticks();
  while (now_ns() - t0 < 5000000) {
  }
  uint64_t t1 = now_ns(), c1 = ticks();
  return double(c1 - c0) / double(t1 - t0);
}
#else
uint64_t ticks() { return now_ns(); }
double ticks_per_ns() { return 1.0; }
#endif

// Waits of a given length as the accesses make them, in real time; the
// clock reads and the overshoot of the last one make each a little longer.
// The least of several batches: one that no interrupt lengthened.
double mean_wait_ns(uint64_t wait_ticks) {
  constexpr int batches = 8, rounds = 500;
  double least = 1e18;
  for (int b = 0; b < batches; ++b) {
    uint64_t t0 = now_ns();
    for (int i = 0; i < rounds; ++i) {
      uint64_t start = ticks();
      while (ticks() - start < wait_ticks) {
      }
    }
    least = std::min(least, double(now_ns() - t0) / rounds);
  }
  return least;
}

// The wait that makes an access last the time asked for: the time the clock
// itself takes is taken off.
uint64_t wait_ticks_for(long nanoseconds) {
  double per_ns = ticks_per_ns();
  uint64_t wanted = uint64_t(double(nanoseconds) * per_ns);
  double excess = mean_wait_ns(wanted) - double(nanoseconds);
  if (excess <= 0 || excess >= double(nanoseconds)) return wanted;
  return uint64_t((double(nanoseconds) - excess) * per_ns);
}

}  // namespace

delayed_io::delayed_io(port_io& inner, long nanoseconds)
    : inner_(inner), ticks_(wait_ticks_for(nanoseconds)) {}

uint8_t delayed_io::read(uint16_t address) {
  uint64_t start = ticks();
  uint8_t value = inner_.read(address);
  while (ticks() - start < ticks_) {
  }
  return value;
}

void delayed_io::write(uint16_t address, uint8_t value) {
  uint64_t start = ticks();
  inner_.write(address, value);
  while (ticks() - start < ticks_) {
  }
}

}  // namespace nelvo
