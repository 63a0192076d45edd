// What the emulated unit takes as a PC's protocol violation, and what it
// takes as a PC that gave up or left an exchange where it may.
#include "emulator/unit.h"

#include "lines/budgets.h"

namespace nelvo {

namespace {
violation_reporter reporter = nullptr;
}  // namespace

void set_violation_reporter(violation_reporter r) { reporter = r; }

// The PC moved a line the unit had not asked for yet: a real unit loses
// sync, so this one answers nothing more until the next handshake (with
// the other choices, for the rest of the run). A PC whose wait had spent
// its whole budget of reads when it first moved gave up, as it must: that
// is no violation.
void unit::violation(const char* what) {
  const bool pc_gave_up = gave_up();
  answer_ = shown::seen;
  phase_ = options_.other_choices && !pc_gave_up ? phase::silent : phase::stalled;
  // Counted from 0 over the trace, as the decoder and the VCD count.
  if (reporter && !pc_gave_up) reporter(what, reads_ + writes_ - 1);
}

// Whether the PC's wait had missed its whole budget when it first moved. A
// handshake's budget spans the attempt, from its idle write on; a byte's
// from the PC, the wait for its answer (check_sync's passes for the byte
// that turns the link); a byte's to the PC, both its waits, the first of
// which missed the latency of the low nibble.
bool unit::gave_up() const {
  const bool moved = answer_ == shown::pending && moved_after_ != no_move;
  // The attempt's budget spent, whatever its last answer: the PC's failure
  // writes come back to back, the release among them.
  if (phase_ == phase::handshake) {
    // Reads that missed: those since the attempt began, but the ones that
    // met a wait.
    const unsigned long long reads = (moved ? moved_at_ : reads_) - attempt_at_;
    const unsigned long long met = (moved ? moved_showing_ : showing_reads_) - attempt_showing_;
    return reads - met >= (unsigned long long)sync_budget;
  }
  if (answer_ != shown::pending) return false;
  // Reads since the move the answer answers, all missed.
  const long waited = moved ? moved_after_ : pending_latency_ - pending_reads_;
  switch (phase_) {
    case phase::receiving:
      // The send call after a byte that ends one reads the strobe state
      // first, before its wait: a read that charges no budget.
      if (link_->turns_with_next_byte()) return waited >= 2 * sync_budget;
      return waited >= byte_budget + (link_->ends_a_call(whole_, uint8_t(data_)) ? 1 : 0);
    case phase::sending:
      // The high nibble on its way: the low one's wait missed its latency.
      return (awaited_ == step::pc_ready ? pending_latency_ : 0) + waited >= byte_budget;
    default: return false;
  }
}

// A PC move the unit has not asked for, where the exchange may end (a file
// that cannot be opened, a block that fails): the PC has left it, and its
// move is the next handshake's. The unit goes back to rest.
bool unit::ended_by_the_pc() {
  if ((phase_ != phase::receiving && phase_ != phase::sending) || !link_->may_end_after(whole_)) return false;
  answer_ = shown::seen;
  go_rest();
  return true;
}

// A control write that moves neither init nor the strobe: the idle write
// that begins an attempt, or the end of an exchange. While an answer is on
// its way it is where the PC's wait ended.
void unit::other_control(uint8_t /*levels*/) {
  if (answer_ == shown::pending && moved_after_ == no_move) {
    moved_after_ = pending_latency_ - pending_reads_;
    moved_at_ = reads_;
    moved_showing_ = showing_reads_;
  }
  if (phase_ != phase::handshake) {
    attempt_at_ = reads_;
    attempt_showing_ = showing_reads_ - (answer_ == shown::seen ? 1 : 0);
  }
  if (phase_ == phase::rest && ever_connected_ && answer_ != shown::pending && (status_ != status_rest || pulled_ != 0))
    answer(status_rest, 0, handshake_latency(), action::none);  // the exchange over
}

}  // namespace nelvo
