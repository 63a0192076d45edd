// The wall clock, for what the user measures in seconds (a wait limit, the
// time a file took); the link itself never looks at it.
#pragma once

namespace nelvo {

// Seconds on a clock that never goes back.
double clock_seconds();

// Seconds of processor time the process has spent.
double cpu_seconds();

// Sleeps that long (a signal ends the sleep no sooner).
void sleep_seconds(double seconds);

}  // namespace nelvo
