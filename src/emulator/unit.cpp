#include "emulator/unit.h"

#include "lines/fields.h"

namespace nelvo {

void unit::answer_later(uint8_t status, uint8_t pulled, long latency, action then) {
  pending_status_ = status;
  pending_pulled_ = pulled;
  pending_action_ = then;
  if (latency == 0) {
    answer_ = shown::unseen;
    return apply_answer();
  }
  answer_ = shown::pending;
  pending_reads_ = pending_latency_ = latency;
  moved_after_ = no_move;
}

void unit::answer_with_action() {
  if (pending_action_ == action::take_byte) return take_byte();
  // The handshake is whole: the exchange begins.
  phase_ = phase::receiving;
  moved_ = whole_ = nibbles_sent_ = 0;
  byte_in_flight_ = false;
  ever_connected_ = true;
  to_send_ = {};
  show_pending_lines();
  link_->connected(receive_);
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
  answer(status_rest, 0, handshake_latency(), action::none);
}

void unit::init_changed(uint8_t levels) {
  if (phase_ == phase::silent) return;
  if (levels & lines::nInit.bit)
    handshake_release();
  else
    handshake_pulse();
}

// A handshake pulse: the unit answers it only with its own pattern on the
// data lines; any other pulse brings every line back to rest. With the
// other choices, a pulse after a handshake it answered and before the
// first byte of that exchange is one the PC never gives: a violation.
void unit::handshake_pulse() {
  if (options_.mode == unit_mode::none) return;  // nothing on the cable answers
  if (options_.other_choices && phase_ == phase::receiving && whole_ == 0)
    return violation("a handshake pulse after a handshake, before the first byte of its exchange");
  bool old_unit = options_.mode == unit_mode::old_mode;
  const uint8_t(&patterns)[2] = old_unit ? fields::old_mode_patterns : fields::new_mode_patterns;
  // A pattern is told by its bits; with the other choices, only by those
  // that tell it from the other mode's (the patterns are there for that).
  const uint8_t told = options_.other_choices ? uint8_t(fields::old_mode_patterns[0] ^ fields::new_mode_patterns[0]) : 0xFF;
  auto is = [&](uint8_t pattern) { return ((data_ ^ pattern) & told) == 0; };
  const bool first = is(patterns[0]);
  bool answers = first || (is(patterns[1]) && handshakes_answered_ == 1 && !pulse_answered_ && phase_ == phase::handshake);
  if (!answers) {
    go_rest();
    return;
  }
  if (first) handshakes_answered_ = 0;
  phase_ = phase::handshake;
  ++handshakes_answered_;
  pulse_answered_ = true;
  if (old_unit)
    answer(status_rest, lines::nSelectIn.bit, handshake_latency(), action::none);
  else
    answer(status_rest & ~lines::nError.bit, 0, handshake_latency(), action::none);
}

void unit::handshake_release() {
  if (phase_ != phase::handshake || !pulse_answered_) return;
  pulse_answered_ = false;
  bool last = handshakes_answered_ == 2;
  // The exchange begins once the answer to the last release has shown;
  // until then the PC is in its handshake's fifth wait.
  answer(status_rest, 0, handshake_latency(), last ? action::connect : action::none);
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
  answer(status_rest, 0, nibble_latency(), action::none);
}

}  // namespace nelvo
