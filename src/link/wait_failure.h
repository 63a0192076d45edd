// The wait of the link that ran out last: what it waited for, on which
// line, for which level, after how many missed reads. Set only where a
// wait gives up, never in a poll loop; the transfer layer tells it.
#pragma once
#include <string>

#include "lines/lines.h"
#include "lines/steps.h"

namespace nelvo {

struct wait_failure {
  step at = step::byte_answered;
  const lines::line* on = nullptr;  // none: no wait has run out
  bool high = false;                // the level it waited for
  long reads = 0;                   // reads, or passes, that missed
  bool passes = false;              // check_sync's outer wait counts passes
};

extern wait_failure last_wait_failure;

// Notes the wait that ran out: on line l, for the register bits want (its
// level as the line's, inversion and all).
inline void wait_ran_out(step at, const lines::line& l, uint8_t want, long reads, bool passes = false) {
  last_wait_failure = {at, &l, lines::level(l, want), reads, passes};
}

// What a failure of the link adds, for the way out: the check with the
// options of the run ("nelvo --ppdev --check 1 tells what the port, the
// cable and the unit do"); "" for nothing.
extern std::string link_advice;
// The advice as a line's last part: "; " and it, or nothing.
inline std::string link_way_out() { return link_advice.empty() ? "" : "; " + link_advice; }

}  // namespace nelvo
