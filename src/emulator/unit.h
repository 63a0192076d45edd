// The target unit at the far end of the emulated cable, seen from its lines.
// It is stepped by the PC's register accesses: no thread and no clock, so
// every run is repeatable. It is as strict as a real unit: an answer shows
// only after its latency in register reads, whatever the PC writes, and a
// PC move the unit has not asked for yet loses it the exchange.
#pragma once
#include <cstdint>

#include "emulator/unit_link.h"
#include "lines/lines.h"
#include "lines/steps.h"

namespace nelvo {

// The unit sees the lines as levels (1 high) at the bits of their
// registers, named as on the connector (lines/lines.h); the cable turns
// register bits into levels and back. What each line does for the unit:
//   nError     new-mode handshake line: low answers
//   Select     new-mode answer line
//   Busy       its strobe when sending: low with the low nibble
//   nAutoFd    old-mode answer line, which it pulls low (open-collector)
//   nSelectIn  old-mode handshake line: pulled low, it answers
//   nInit      driven low by the PC: the handshake pulse
//   nStrobe    each edge announces a byte
//   D7         the PC's acknowledge while the unit sends

// Told of each protocol violation: what the PC did, at which access.
using violation_reporter = void (*)(const char* what, unsigned long long access);
void set_violation_reporter(violation_reporter reporter);

class unit {
 public:
  // Its five status lines at rest: all high.
  static constexpr uint8_t status_rest = lines::nibble_lines | lines::Busy.bit;
  // Status bits 0-2 are no lines: high, unless the unit's choices make noise of them.
  static constexpr uint8_t status_unused = 0x07;
  // The control lines as after the PC's idle write (strobe and init high,
  // the open-collector lines let go).
  static constexpr uint8_t idle_levels =
      lines::nInit.bit | lines::nStrobe.bit | lines::nAutoFd.bit | lines::nSelectIn.bit;

  unit(unit_options options, unit_link* link)
      : options_(options), link_(link), stall_at_(options.stall < 0 ? INT64_MAX : options.stall) {
    if (options.other_choices && options.mode != unit_mode::none) first_rest();
  }

  // The levels of the status lines it drives (bits 3-7), and the control
  // lines it pulls low (auto-feed, select-in).
  uint8_t status_levels() const { return status_; }
  uint8_t pulled_low() const { return pulled_; }
  // Status bits 0-2 as they read now.
  uint8_t noise() const { return noise_; }
  // The PC's register accesses of its port so far.
  unsigned long long accesses() const { return reads_ + writes_; }

  // After how many reads no line can change before the PC's next write: an
  // answer on its way shows at the read after its latency.
  long reads_until_quiet() const { return answer_ == shown::pending ? pending_reads_ + 1 : 0; }
  // Reads that pass while it is quiet.
  void count_reads(long count) {
    for (; count > 0 && answer_ == shown::pending; --count) on_read();
    reads_ += (unsigned long long)count;
  }

  // Every register read of the PC passes time for the unit.
  [[gnu::always_inline]] void on_read() {
    ++reads_;
    if (answer_ == shown::seen) return;
    if (answer_ == shown::unseen) {
      answer_ = shown::seen;
      ++showing_reads_;
    } else if (pending_reads_ > 0) {
      --pending_reads_;
    } else {
      show_answer();
    }
  }

  [[gnu::always_inline]] void on_data(uint8_t data) {
    ++writes_;
    if (options_.other_choices) stir_noise();
    if (data == data_) return;  // the lines do not move
    if (answer_ != shown::seen && in_exchange() && !ended_by_the_pc())
      return violation("the data lines changed before the unit's answer showed");
    data_ = data;
    if (phase_ == phase::sending) send_step_on(data);
  }

  // The levels of the control lines as the PC drives them; pc_pulls: the
  // open-collector lines (auto-feed, select-in) the PC itself holds low.
  [[gnu::always_inline]] void on_control(uint8_t levels, uint8_t pc_pulls = 0) {
    ++writes_;
    if (options_.other_choices) stir_noise();
    uint8_t before = last_control_;
    last_control_ = levels;
    uint8_t changed = before ^ levels;
    // At rest a driver may probe the port (parport_pc writes 0x0c as it
    // claims it); in an exchange the PC holds neither line.
    if (pc_pulls && options_.other_choices && in_exchange())
      return violation(pc_pulls & lines::nAutoFd.bit ? "the PC held nAutoFd low (control bit 1 written as 1)"
                                                     : "the PC held nSelectIn low (control bit 3 written as 1)");
    if (answer_ != shown::seen && in_exchange() && (changed & (lines::nInit.bit | lines::nStrobe.bit)) &&
        !ended_by_the_pc())
      return violation(changed & lines::nInit.bit ? "a handshake pulse moved before the unit's answer showed"
                                            : "the strobe changed before the unit's answer showed");
    if (changed & lines::nInit.bit)
      init_changed(levels);
    else if (phase_ == phase::receiving && (changed & lines::nStrobe.bit))
      strobe_changed(levels);
    else
      other_control(levels);
  }

 private:
  // The phases of an exchange come last, in a row. Stalled: it answers
  // nothing until the next handshake; silent: nothing for the rest of the run.
  enum class phase { rest, stalled, silent, handshake, receiving, sending };
  // Where the unit's last answer stands: on its way to the lines, on them
  // but not yet seen by a read, or seen.
  enum class shown : uint8_t { seen, unseen, pending };
  enum class action { none, take_byte, connect };

  bool in_exchange() const { return phase_ >= phase::handshake; }

  // The unit's lines take the levels status and pulled after latency reads; then
  // it does what the answer stands for. With no latency the answer shows at
  // the next read: since nothing of the unit can be seen before that read,
  // it moves the lines now, and a PC move before that read is still one it
  // has not seen.
  [[gnu::always_inline]] void answer(uint8_t status, uint8_t pulled, long latency, action then) {
    // The plain cases: the lines move now, and a byte that ends no span is
    // taken with them.
    const bool in_span = then == action::take_byte && receive_.at + 1 != receive_.end;
    if (latency == 0 && (then == action::none || in_span)) {
      if (in_span) *receive_.at++ = uint8_t(data_);
      answer_ = shown::unseen;
      status_ = status;
      pulled_ = pulled;
      return;
    }
    answer_later(status, pulled, latency, then);
  }
  void answer_later(uint8_t status, uint8_t pulled, long latency, action then);
  // The answer shows; what it stands for follows (a byte taken, an
  // exchange begun) out of the way of the plain case.
  [[gnu::always_inline]] void show_answer() {
    answer_ = shown::seen;  // shown at a read: seen by it
    ++showing_reads_;
    apply_answer();
  }
  [[gnu::always_inline]] void apply_answer() {
    if (pending_action_ == action::take_byte && receive_.at + 1 != receive_.end) {
      *receive_.at++ = uint8_t(data_);  // a byte inside its span
    } else if (pending_action_ != action::none) {
      return answer_with_action();
    }
    show_pending_lines();
  }
  // The lines take the levels of the answer that was on its way.
  [[gnu::always_inline]] void show_pending_lines() {
    status_ = pending_status_;
    pulled_ = pending_pulled_;
  }
  void answer_with_action();
  void violation(const char* what);
  bool gave_up() const;
  bool ended_by_the_pc();
  void other_control(uint8_t levels);
  bool may_move() const { return moved_ < stall_at_; }
  // The choices made the other way: the lines at rest before the first
  // exchange, status bits 0-2 anew at each write, the latencies drawn.
  void first_rest();
  void stir_noise();
  uint64_t draw();
  // The latency of each kind of answer: as set, or drawn with the other
  // choices.
  long handshake_latency() { return options_.other_choices ? drawn_handshake_latency() : options_.latency; }
  long byte_latency() { return options_.other_choices ? drawn_byte_latency() : options_.byte_latency; }
  long nibble_latency() { return options_.other_choices ? drawn_nibble_latency() : options_.byte_latency; }
  long drawn_handshake_latency();
  long drawn_byte_latency();
  long drawn_nibble_latency();

  // A strobe edge announces the byte on the data lines: the unit takes it
  // when its answer shows, the answer line brought to the strobe line's level.
  [[gnu::always_inline]] void strobe_changed(uint8_t levels) {
    if (!may_move()) {
      phase_ = phase::stalled;
      return;
    }
    ++moved_;
    ++whole_;
    bool strobe_high = levels & lines::nStrobe.bit;
    if (options_.mode == unit_mode::old_mode)
      answer(status_, strobe_high ? 0 : lines::nAutoFd.bit, byte_latency(), action::take_byte);
    else
      answer(strobe_high ? status_ | lines::Select.bit : status_ & ~lines::Select.bit, pulled_, byte_latency(),
             action::take_byte);
  }

  // Sending: a nibble on error, select, paper-out and ack for each move of
  // data line 7, low nibble first, busy as the unit's strobe: the low
  // nibble shown (busy low) once the PC is ready, the high nibble shown
  // (busy high) once the PC has taken the low one.
  [[gnu::always_inline]] void send_step_on(uint8_t data) {
    if (awaited_ == step::pc_ready && (data & lines::D7.bit)) {
      whole_ += byte_in_flight_;  // the PC took its high nibble
      byte_in_flight_ = false;
      if (to_send_.at == to_send_.end && !more_to_send()) {
        end_sending();
        return;
      }
      sending_byte_ = *to_send_.at++;
      byte_in_flight_ = true;
      if (nibbles_stop()) return;
      answer(lines::nibble_to_status(sending_byte_), pulled_, nibble_latency(), action::none);
      awaited_ = step::low_nibble_taken;
    } else if (awaited_ == step::low_nibble_taken && !(data & lines::D7.bit)) {
      if (nibbles_stop()) return;
      answer(lines::Busy.bit | lines::nibble_to_status(sending_byte_ >> 4), pulled_, nibble_latency(),
             action::none);
      awaited_ = step::pc_ready;
    } else if (awaited_ == step::pc_at_rest && !(data & lines::D7.bit)) {
      awaited_ = step::pc_ready;
    }
  }

  // Whether the nibbles it may send in this exchange are sent: it freezes.
  bool nibbles_stop() {
    if (options_.nibble_stall < 0 || nibbles_sent_++ < options_.nibble_stall) return false;
    phase_ = phase::stalled;
    return true;
  }
  bool more_to_send();
  void end_sending();
  void take_byte();
  void init_changed(uint8_t levels);
  void go_rest();
  void handshake_pulse();
  void handshake_release();

  unit_options options_;
  unit_link* link_;
  phase phase_ = phase::rest;
  int handshakes_answered_ = 0;  // pulses answered in the current handshake
  bool pulse_answered_ = false;  // and not yet released
  step awaited_ = step::pc_at_rest;  // while sending: the PC's move the unit waits for
  byte_span receive_;  // where the bytes taken go
  byte_span to_send_;  // the bytes still to send
  unsigned data_ = 0;  // line levels held wide: stores of them alias nothing
  unsigned last_control_ = idle_levels;
  unsigned sending_byte_ = 0;
  long long moved_ = 0;  // bytes across the cable in this exchange
  long long whole_ = 0;  // of them, the PC's strobed and the unit's taken whole
  long long nibbles_sent_ = 0;  // in this exchange
  bool byte_in_flight_ = false;  // a byte of the unit's shown, not yet taken whole
  bool ever_connected_ = false;  // a handshake has found it in this run
  uint64_t random_ = 0x9E3779B97F4A7C15ull;  // the draws of the other choices
  unsigned noise_ = status_unused;
  long long stall_at_;   // bytes the unit answers in an exchange
  unsigned long long reads_ = 0, writes_ = 0;  // the PC's register accesses so far
  // Where the PC's wait for an answer on its way stood at its first write
  // that moved no line the unit watches (an idle write): the reads it had
  // waited, and reads_ then.
  static constexpr long no_move = -1;
  long pending_latency_ = 0;  // of the answer on its way
  long moved_after_ = no_move;
  unsigned long long moved_at_ = 0, moved_showing_ = 0;
  // The reads that showed the PC an answer it waited for: those charge no
  // budget. At the idle write that began the PC's handshake attempt: reads_,
  // and showing_reads_ less one when the lines were at rest then (the
  // attempt's first read meets its first wait).
  unsigned long long showing_reads_ = 0;
  unsigned long long attempt_at_ = 0, attempt_showing_ = 0;

  unsigned status_ = status_rest;
  unsigned pulled_ = 0;
  shown answer_ = shown::seen;
  long pending_reads_ = 0;
  unsigned pending_status_ = 0;
  unsigned pending_pulled_ = 0;
  action pending_action_ = action::none;
};

}  // namespace nelvo
