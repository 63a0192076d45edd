#include "port/access_cost.h"

#include <algorithm>
#include <vector>

#include "lines/registers.h"
#include "platform/clock.h"
#include "port/io.h"
#include "port/port.h"

namespace nelvo {

namespace {

// The median time of one access, in ns, over runs of a hundred.
template <class access>
double median_ns(access&& one) {
  constexpr int runs = 101, per_run = 100;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const double start = clock_seconds();
    for (int i = 0; i < per_run; ++i) one();
    times.push_back((clock_seconds() - start) / per_run * 1e9);
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

}  // namespace

access_cost measure_access_cost() {
  return {median_ns([] { (void)inportb(port_adr1); }), median_ns([] { outportb(port_adr, data_taken); })};
}

}  // namespace nelvo
