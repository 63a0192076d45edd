// The target unit at the far end of the emulated cable, seen from its lines.
// It is stepped by the PC's register accesses: no thread and no clock, so
// every run is repeatable.
#pragma once
#include <cstdint>

namespace nelvo {

// Where the unit puts the bytes it takes, or finds the bytes it sends.
struct byte_span {
  uint8_t* at = nullptr;
  uint8_t* end = nullptr;
};

// What the unit does with the bytes the lines carry, a span at a time.
class unit_link {
 public:
  virtual ~unit_link() = default;
  // A handshake was answered: a new exchange; gives the first receive span.
  virtual void connected(byte_span& receive) = 0;
  // The receive span is full; gives the next one (at least one byte).
  // True when the unit now turns to sending.
  virtual bool received(byte_span& receive) = 0;
  // Gives the next bytes to send; false when there are none.
  virtual bool send_more(byte_span& send) = 0;
};

enum class unit_mode { old_mode, new_mode, none };

struct unit_options {
  unit_mode mode = unit_mode::old_mode;
  long latency = 0;        // reads before a handshake answer shows
  long byte_latency = 0;   // reads before a byte answer shows
  long long stall = -1;    // bytes answered in an exchange; -1: all
};

// Register bits of the unit's lines, as the PC reads them.
namespace line {
constexpr uint8_t status_rest = 0x78;       // error, select, paper-out, ack high; busy high
constexpr uint8_t status_error = 0x08;      // new-mode handshake line
constexpr uint8_t status_select = 0x10;     // new-mode answer line
constexpr uint8_t status_busy = 0x80;       // 1: busy line low
constexpr uint8_t control_autofeed = 0x02;  // old-mode answer line
constexpr uint8_t control_selectin = 0x08;  // old-mode handshake line
constexpr uint8_t init = 0x04;              // control bit 2: 0 is the handshake pulse
constexpr uint8_t strobe = 0x01;            // control bit 0, inverted
constexpr uint8_t ready = 0x80;             // data bit 7: the PC's acknowledge
}  // namespace line

class unit {
 public:
  unit(unit_options options, unit_link* link)
      : options_(options), link_(link),
        stall_at_(options.stall < 0 ? INT64_MAX : options.stall) {}

  // The levels the unit drives, as register bits.
  uint8_t status_bits() const { return status_; }    // status bits 3-7
  uint8_t control_bits() const { return control_; }  // control bits 1 and 3

  // Every register read of the PC passes time for the unit.
  [[gnu::always_inline]] void on_read() {
    if (!pending_) return;
    if (pending_reads_ > 0)
      --pending_reads_;
    else
      settle();
  }

  [[gnu::always_inline]] void on_data(uint8_t data) {
    settle();
    data_ = data;
    if (phase_ == phase::sending) send_step_on(data);
  }

  [[gnu::always_inline]] void on_control(uint8_t control) {
    settle();
    uint8_t before = last_control_;
    last_control_ = control;
    if ((before ^ control) & line::init)
      init_changed(control);
    else if (phase_ == phase::receiving && ((before ^ control) & line::strobe))
      take_byte(control);
  }

 private:
  enum class phase { rest, handshake, receiving, sending, stalled };
  enum class send_step { await_low, await_ready, await_ack };

  void answer(uint8_t status, uint8_t control, long latency) {
    if (latency == 0) {  // no read can come between: the lines move at once
      status_ = status;
      control_ = control;
      pending_ = false;
      return;
    }
    pending_ = true;
    pending_status_ = status;
    pending_control_ = control;
    pending_reads_ = latency;
  }
  // A byte's answer on the status lines alone.
  void answer_status(uint8_t status) {
    if (options_.byte_latency == 0)
      status_ = status;
    else
      answer(status, control_, options_.byte_latency);
  }
  void settle() {
    if (!pending_) return;
    status_ = pending_status_;
    control_ = pending_control_;
    pending_ = false;
  }
  bool may_move() const { return moved_ < stall_at_; }

  // A strobe change: the byte on the data lines is taken and answered on
  // the answer line, brought to the strobe line's level.
  void take_byte(uint8_t control) {
    if (!may_move()) {
      phase_ = phase::stalled;
      return;
    }
    ++moved_;
    *receive_.at++ = data_;
    bool strobe_low = control & line::strobe;
    if (options_.mode == unit_mode::old_mode)
      answer(status_, strobe_low ? line::control_autofeed : 0, options_.byte_latency);
    else
      answer(strobe_low ? status_ & ~line::status_select : status_ | line::status_select,
             control_, options_.byte_latency);
    if (receive_.at == receive_.end) span_full();
  }

  // Sending: a nibble on error, select, paper-out and ack for each move of
  // data bit 7, low nibble first, busy as the unit's strobe.
  [[gnu::always_inline]] void send_step_on(uint8_t data) {
    if (send_ == send_step::await_ready && (data & line::ready)) {
      if (to_send_.at == to_send_.end && !more_to_send()) {
        phase_ = phase::stalled;
        return;
      }
      sending_byte_ = *to_send_.at++;
      answer_status(line::status_busy | ((sending_byte_ & 0x0F) << 3));
      send_ = send_step::await_ack;
    } else if (send_ == send_step::await_ack && !(data & line::ready)) {
      answer_status(((sending_byte_ >> 4) & 0x0F) << 3);
      send_ = send_step::await_ready;
    } else if (send_ == send_step::await_low && !(data & line::ready)) {
      send_ = send_step::await_ready;
    }
  }

  bool more_to_send();
  void init_changed(uint8_t control);
  void span_full();
  void go_rest();
  void handshake_pulse();
  void handshake_release();

  unit_options options_;
  unit_link* link_;
  phase phase_ = phase::rest;
  int handshakes_answered_ = 0;  // pulses answered in the current handshake
  bool pulse_answered_ = false;  // and not yet released
  send_step send_ = send_step::await_low;
  byte_span receive_;  // where the bytes taken go
  byte_span to_send_;  // the bytes still to send
  unsigned data_ = 0;  // line levels held wide: stores of them alias nothing
  unsigned last_control_ = 0x04;
  unsigned sending_byte_ = 0;
  long long moved_ = 0;  // bytes across the cable in this exchange
  long long stall_at_;   // bytes the unit answers in an exchange

  unsigned status_ = line::status_rest;
  unsigned control_ = 0;
  bool pending_ = false;  // an answer on its way to the lines
  long pending_reads_ = 0;
  unsigned pending_status_ = 0;
  unsigned pending_control_ = 0;
};

}  // namespace nelvo
