// The line-level decoder's handshake attempts.
#include "analyzer/link_phases.h"

#include "lines/fields.h"
#include "lines/lines.h"
#include "lines/registers.h"

namespace nelvo {

namespace {

// What each of the five waits of a handshake waits for, in words.
std::string wait_words(int step, bool old_mode) {
  const uint8_t(&patterns)[2] = old_mode ? fields::old_mode_patterns : fields::new_mode_patterns;
  char pattern[8];
  std::snprintf(pattern, sizeof pattern, "0x%02x", step > 0 ? patterns[(step - 1) / 2] : 0);
  switch (step) {
    case 0: return "at rest, before the first pattern";
    case 1: case 3: return std::string("the answer to ") + pattern;
    default: return std::string("at rest after ") + pattern;
  }
}

}  // namespace

// A control write that carries no byte: the idle write that begins an
// attempt (whatever the exchange before it was waiting for did not come),
// or one of an attempt's own.
void link_phases::control_write(uint8_t value) {
  if (phase_ == phase::attempt)
    attempt_control(value);
  else if (value == control_idle)
    begin_attempt();
}

void link_phases::begin_attempt() {
  end_exchange(ending::next_attempt);
  phase_ = phase::attempt;
  attempt_ = {};
}

std::string link_phases::attempt_name() const {
  return "handshake " + std::to_string(attempts_ + 1) + ", " + (attempt_.old_mode ? "old" : "new") + " mode";
}

// The line the attempt's wait watches, the level it waits for, and which
// of the five waits it is.
std::string link_phases::awaited() const {
  const wait w = attempt_wait();
  const lines::line& l = attempt_.old_mode ? lines::nSelectIn : lines::nError;
  return std::string("waiting for ") + l.name + (lines::level(l, w.level) ? " high" : " low") + ", " +
         wait_words(attempt_.step, attempt_.old_mode);
}

wait link_phases::attempt_wait() const {
  // Old mode: select-in (control bit 3) reads 0 at rest, 1 as the answer;
  // new mode: error (status bit 3) reads 1 at rest, 0 as the answer.
  bool answer = attempt_.step % 2 == 1;
  if (attempt_.old_mode) return {control_, lines::nSelectIn.bit, uint8_t(answer ? lines::nSelectIn.bit : 0)};
  return {status_, lines::nError.bit, uint8_t(answer ? 0 : lines::nError.bit)};
}

uint64_t link_phases::attempt_read(const trace_access& a, uint64_t left) {
  if (!attempt_.mode_known) {
    attempt_.old_mode = a.address == control_;
    attempt_.mode_known = true;
  }
  // A read of another register than the wait's is none of its reads, nor
  // is one before the writes that follow the wait that ended last (a line
  // test's or a timing's reads after an idle write).
  if (attempt_.step == 5 || !attempt_.moved || a.address != attempt_wait().address) return left;
  bool seen;
  uint64_t taken = attempt_wait().take(a, left, seen);
  if (attempt_.spent) return read_past_budget(taken, seen);
  if (!seen) {
    // Only up to the budget: what comes after is no wait of this attempt.
    taken = std::min<uint64_t>(taken, uint64_t(sync_budget) - attempt_.misses);
    attempt_.misses += taken;
    attempt_.spent = attempt_.misses >= uint64_t(sync_budget);
  }
  attempt_.reads += taken;
  if (seen) wait_ended();
  return taken;
}

void link_phases::wait_ended() {
  attempt_.moved = false;
  if (++attempt_.step == 5) attempt_found();
}

// A PC that reads on after its budget has run out deviates from the
// protocol: told, with the reads it made past the budget (the one that
// showed the answer among them), and when the answer then shows, the
// attempt goes on as the PC's does, so that what follows is decoded all
// the same. Those reads are told once.
uint64_t link_phases::read_past_budget(uint64_t taken, bool seen) {
  attempt_.reads += taken;
  attempt_.past += taken;
  if (!seen) return taken;
  if (!attempt_.deviated)
    out_ << attempt_name() << ": a deviation: the PC read " << attempt_.past << (attempt_.past == 1 ? " read" : " reads")
         << " past its budget of " << sync_budget << ", " << awaited() << ", and went on when it showed\n";
  attempt_.deviated = true;
  attempt_.past = 0;
  wait_ended();
  return taken;
}

void link_phases::pattern_pulse(uint8_t pattern) {
  if (phase_ != phase::attempt) begin_attempt();
  attempt_.pulsed = attempt_.moved = true;
  if (pattern == fields::old_mode_patterns[0] || pattern == fields::new_mode_patterns[0]) {
    attempt_.old_mode = pattern == fields::old_mode_patterns[0];
    attempt_.mode_known = true;
  }
}

void link_phases::attempt_control(uint8_t value) {
  // The idle write after the budget ran out is the failure's; one before
  // any wait begins the attempt anew (the program's first idle write).
  if (value != control_idle) return;
  if (!attempt_.moved && (attempt_.step == 2 || attempt_.step == 4)) {
    attempt_.moved = true;  // the pulse's end, after its answer
    return;
  }
  if (attempt_.spent) return;
  if (attempt_.reads == 0 && attempt_.step == 0) attempt_ = {};
}

void link_phases::attempt_found() {
  out_ << attempt_name() << ": found after " << attempt_.reads << " reads\n";
  ++attempts_;
  handshake_.answered(attempt_.misses);
  com_mode_ = !attempt_.old_mode;
  phase_ = phase::sending;
  protocol_.begin(com_mode_);
  begin_wait(true);
}

// The failure's writes: idle control, then data 0x00. Before any pattern
// went out and before the budget ran out they end no attempt: an idle
// write and reads of a line test or a timing, then its own writes.
void link_phases::attempt_failed() {
  phase_ = phase::idle;
  if (!attempt_.pulsed && !attempt_.spent) return;
  out_ << attempt_name() << ": failed after " << attempt_.reads << " reads, " << awaited();
  if (!attempt_.spent)
    out_ << ", before its budget ran out (" << attempt_.misses << " of " << sync_budget << " missed)";
  else
    handshake_.ran_out(attempt_.misses + attempt_.past);
  if (attempt_.past) out_ << ", " << attempt_.past << " of them after its budget ran out";
  out_ << "\n";
  ++attempts_;
}

}  // namespace nelvo
