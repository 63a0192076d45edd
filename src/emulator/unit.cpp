#include "emulator/unit.h"

namespace nelvo {

void unit::go_rest() {
  phase_ = phase::rest;
  handshakes_answered_ = 0;
  pulse_answered_ = false;
  answer(line::status_rest, 0, options_.latency);
}

void unit::init_changed(uint8_t control) {
  if (control & line::init)
    handshake_release();
  else
    handshake_pulse();
}

// A handshake pulse: the unit answers it only with its own pattern on the
// data lines; any other pulse brings every line back to rest.
void unit::handshake_pulse() {
  if (options_.mode == unit_mode::none) return;  // nothing on the cable answers
  bool old_unit = options_.mode == unit_mode::old_mode;
  uint8_t first = old_unit ? 0xAA : 0xA5;
  uint8_t second = old_unit ? 0x55 : 0x5A;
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
    answer(line::status_rest, line::control_selectin, options_.latency);
  else
    answer(line::status_rest & ~line::status_error, 0, options_.latency);
}

void unit::handshake_release() {
  if (phase_ != phase::handshake || !pulse_answered_) return;
  pulse_answered_ = false;
  answer(line::status_rest, 0, options_.latency);
  if (handshakes_answered_ == 2) {
    phase_ = phase::receiving;
    moved_ = 0;
    to_send_ = {};
    link_->connected(receive_);
  }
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

void unit::span_full() {
  if (!link_->received(receive_)) return;
  phase_ = phase::sending;
  send_ = send_step::await_low;
  send_step_on(data_);
}

}  // namespace nelvo
