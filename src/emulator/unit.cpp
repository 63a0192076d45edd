#include "emulator/unit.h"

namespace nelvo {

namespace {
constexpr uint8_t init_line = 0x04;  // control bit 2: 0 is the handshake pulse
constexpr uint8_t strobe = 0x01;     // control bit 0
constexpr uint8_t ready = 0x80;      // data bit 7: the PC's acknowledge
}  // namespace

void unit::on_read() {
  if (!pending_) return;
  if (pending_reads_ > 0) {
    --pending_reads_;
    return;
  }
  settle();
}

void unit::settle() {
  if (!pending_) return;
  status_ = pending_status_;
  control_ = pending_control_;
  pending_ = false;
}

void unit::answer(uint8_t status, uint8_t control, long latency) {
  pending_ = true;
  pending_status_ = status;
  pending_control_ = control;
  pending_reads_ = latency;
}

bool unit::may_move() const { return options_.stall < 0 || moved_ < options_.stall; }

void unit::go_rest() {
  phase_ = phase::rest;
  handshakes_answered_ = 0;
  pulse_answered_ = false;
  answer(line::status_rest, 0, options_.latency);
}

void unit::on_data(uint8_t data) {
  if (options_.mode == unit_mode::none) return;
  settle();
  data_ = data;
  if (phase_ == phase::sending) send_step_on(data);
}

void unit::on_control(uint8_t control) {
  if (options_.mode == unit_mode::none) return;
  settle();
  uint8_t before = last_control_;
  last_control_ = control;
  if ((before & init_line) && !(control & init_line)) {
    handshake_pulse();
  } else if (!(before & init_line) && (control & init_line)) {
    handshake_release();
  } else if (phase_ == phase::receiving && ((before ^ control) & strobe) &&
             (control & init_line)) {
    take_byte(control);
  }
}

// A handshake pulse: the unit answers it only with its own pattern on the
// data lines; any other pulse brings every line back to rest.
void unit::handshake_pulse() {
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
    link_->connected();
  }
}

// A strobe change: the byte on the data lines is taken and answered on the
// answer line, brought to the strobe line's level.
void unit::take_byte(uint8_t control) {
  if (!may_move()) {
    phase_ = phase::stalled;
    return;
  }
  ++moved_;
  link_->received(data_);
  bool strobe_low = control & strobe;  // bit 0 is inverted
  if (options_.mode == unit_mode::old_mode) {
    answer(status_, strobe_low ? line::control_autofeed : 0, options_.byte_latency);
  } else {
    uint8_t status = strobe_low ? status_ & ~line::status_select : status_ | line::status_select;
    answer(status, control_, options_.byte_latency);
  }
  if (link_->sending()) {
    phase_ = phase::sending;
    send_ = send_step::await_low;
    send_step_on(data_);
  }
}

// Sending: a nibble on error, select, paper-out and ack for each move of
// data bit 7, low nibble first, busy as the unit's strobe.
void unit::send_step_on(uint8_t data) {
  switch (send_) {
    case send_step::await_low:
      if (!(data & ready)) send_ = send_step::await_ready;
      return;
    case send_step::await_ready:
      if (!(data & ready)) return;
      if (!may_move() || !link_->next(sending_byte_)) {
        phase_ = phase::stalled;
        return;
      }
      ++moved_;
      answer(line::status_busy | ((sending_byte_ & 0x0F) << 3), control_,
             options_.byte_latency);
      send_ = send_step::await_ack;
      return;
    case send_step::await_ack:
      if (data & ready) return;
      answer(((sending_byte_ >> 4) & 0x0F) << 3, control_, options_.byte_latency);
      send_ = send_step::await_ready;
      return;
  }
}

}  // namespace nelvo
