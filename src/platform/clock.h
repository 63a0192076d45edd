// The wall clock, for what the user measures in seconds (a wait limit, the
// time a file took); the link itself never looks at it.
#pragma once

namespace nelvo {

// Seconds on a clock that never goes back.
double clock_seconds();

}  // namespace nelvo
