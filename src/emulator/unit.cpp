#include "emulator/unit.h"

#include "lines/budgets.h"
#include "lines/fields.h"

namespace nelvo {

namespace {
violation_reporter reporter = nullptr;
}  // namespace

void set_violation_reporter(violation_reporter r) { reporter = r; }

void unit::answer_with_action() {
  if (pending_action_ == action::take_byte) return take_byte();
  show_pending_lines();
  link_->connected(receive_);
}

// The PC moved a line the unit had not asked for yet: a real unit loses
// sync, so this one answers nothing more until the next handshake. A PC
// whose wait had spent its whole budget of reads when it first moved gave
// up, as it must: that is no violation.
void unit::violation(const char* what) {
  const bool pc_gave_up = gave_up();
  answer_ = shown::seen;
  phase_ = phase::stalled;
  // Counted from 0 over the trace, as the decoder and the VCD count.
  if (reporter && !pc_gave_up) reporter(what, reads_ + writes_ - 1);
}

// Whether the PC's wait had missed its whole budget when it first moved. A
// handshake's budget spans the attempt, from its idle write on; a byte's
// from the PC, the wait for its answer; a byte's to the PC, both its
// waits, the first of which missed the latency of the low nibble.
bool unit::gave_up() const {
  if (answer_ != shown::pending) return false;
  const bool moved = moved_after_ != no_move;
  // Reads since the move the answer answers, all missed.
  const long waited = moved ? moved_after_ : pending_latency_ - pending_reads_;
  switch (phase_) {
    case phase::handshake: return (moved ? moved_at_ : reads_) - attempt_at_ >= (unsigned long long)sync_budget;
    case phase::receiving: return waited >= byte_budget;
    case phase::sending:
      // The high nibble on its way: the low one's wait missed its latency.
      return (awaited_ == step::pc_ready ? pending_latency_ : 0) + waited >= byte_budget;
    default: return false;
  }
}

// A control write that moves neither init nor the strobe: the idle write
// that begins an attempt, or the end of an exchange. While an answer is on
// its way it is where the PC's wait ended.
void unit::other_control(uint8_t /*levels*/) {
  if (answer_ == shown::pending && moved_after_ == no_move) {
    moved_after_ = pending_latency_ - pending_reads_;
    moved_at_ = reads_;
  }
  if (phase_ != phase::handshake) attempt_at_ = reads_;
  if (phase_ == phase::rest && answer_ != shown::pending && (status_ != status_rest || pulled_ != 0))
    answer(status_rest, 0, options_.latency, action::none);  // the exchange over
}

// The byte on the data lines, taken as its answer shows; a byte the
// protocol level refuses is not answered.
void unit::take_byte() {
  *receive_.at++ = uint8_t(data_);
  after_span next = receive_.at != receive_.end ? after_span::more : link_->received(receive_);
  if (next == after_span::refuse) {
    phase_ = phase::stalled;
    return;
  }
  show_pending_lines();
  if (next == after_span::turn) {
    phase_ = phase::sending;
    awaited_ = step::pc_at_rest;
    send_step_on(data_);
  } else if (next == after_span::done) {
    phase_ = phase::rest;
  }
}

void unit::go_rest() {
  phase_ = phase::rest;
  handshakes_answered_ = 0;
  pulse_answered_ = false;
  answer(status_rest, 0, options_.latency, action::none);
}

void unit::init_changed(uint8_t levels) {
  if (levels & lines::nInit.bit)
    handshake_release();
  else
    handshake_pulse();
}

// A handshake pulse: the unit answers it only with its own pattern on the
// data lines; any other pulse brings every line back to rest.
void unit::handshake_pulse() {
  if (options_.mode == unit_mode::none) return;  // nothing on the cable answers
  bool old_unit = options_.mode == unit_mode::old_mode;
  const uint8_t(&patterns)[2] = old_unit ? fields::old_mode_patterns : fields::new_mode_patterns;
  const uint8_t first = patterns[0], second = patterns[1];
  bool answers = data_ == first || (data_ == second && handshakes_answered_ == 1 &&
                                    !pulse_answered_ && phase_ == phase::handshake);
  if (!answers) {
    go_rest();
    return;
  }
  if (data_ == first) handshakes_answered_ = 0;
  phase_ = phase::handshake;
  ++handshakes_answered_;
  pulse_answered_ = true;
  if (old_unit)
    answer(status_rest, lines::nSelectIn.bit, options_.latency, action::none);
  else
    answer(status_rest & ~lines::nError.bit, 0, options_.latency, action::none);
}

void unit::handshake_release() {
  if (phase_ != phase::handshake || !pulse_answered_) return;
  pulse_answered_ = false;
  bool last = handshakes_answered_ == 2;
  if (last) {
    phase_ = phase::receiving;
    moved_ = 0;
    to_send_ = {};
  }
  // The exchange begins once the answer to the last release has shown.
  answer(status_rest, 0, options_.latency, last ? action::connect : action::none);
}

// The next bytes to send, as many as the unit still answers in this
// exchange; they are counted as they are staged.
bool unit::more_to_send() {
  if (!may_move() || !link_->send_more(to_send_)) return false;
  long long room = stall_at_ - moved_;
  if (to_send_.end - to_send_.at > room) to_send_.end = to_send_.at + room;
  moved_ += to_send_.end - to_send_.at;
  return to_send_.at != to_send_.end;
}

// Nothing more to send. What the unit had was sent whole: the exchange is
// over and the lines go back to rest. Cut short by a stall: they freeze.
void unit::end_sending() {
  if (!may_move()) {
    phase_ = phase::stalled;
    return;
  }
  phase_ = phase::rest;
  answer(status_rest, 0, options_.byte_latency, action::none);
}

}  // namespace nelvo
