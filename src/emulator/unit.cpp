#include "emulator/unit.h"

#include "lines/budgets.h"
#include "lines/fields.h"

namespace nelvo {

namespace {
violation_reporter reporter = nullptr;

// The most a drawn handshake answer waits: five of them fit one budget.
constexpr long most_handshake_draw = sync_budget / 5 - 32;
// The most a drawn answer to a byte of the PC's waits: the last byte of a
// request is awaited by check_sync, two reads a pass.
constexpr long most_byte_draw = sync_budget - 192;
// The most a drawn nibble waits: the two of a byte share one budget.
constexpr long most_nibble_draw = byte_budget / 2 - 10000;
}  // namespace

void set_violation_reporter(violation_reporter r) { reporter = r; }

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
  if (phase_ == phase::handshake)
    return (moved ? moved_at_ : reads_) - attempt_at_ >= (unsigned long long)sync_budget;
  if (answer_ != shown::pending) return false;
  // Reads since the move the answer answers, all missed.
  const long waited = moved ? moved_after_ : pending_latency_ - pending_reads_;
  switch (phase_) {
    case phase::receiving:
      return waited >= (link_->turns_with_next_byte() ? 2 * sync_budget : byte_budget);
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
  }
  if (phase_ != phase::handshake) attempt_at_ = reads_;
  if (phase_ == phase::rest && ever_connected_ && answer_ != shown::pending && (status_ != status_rest || pulled_ != 0))
    answer(status_rest, 0, handshake_latency(), action::none);  // the exchange over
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

// --- The other choices ---

// Before the first exchange the lines the protocol does not fix show
// low: the nibble lines but the handshake line of the unit's mode, PE,
// nAck, busy, and in new mode the old mode's lines (auto-feed, select-in).
void unit::first_rest() {
  const bool new_unit = options_.mode == unit_mode::new_mode;
  status_ = new_unit ? lines::nError.bit : 0;
  pulled_ = new_unit ? lines::nAutoFd.bit | lines::nSelectIn.bit : lines::nAutoFd.bit;
  stir_noise();
}

uint64_t unit::draw() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return random_;
}

// Status bits 0-2 float: a new level at each write of the PC's.
void unit::stir_noise() { noise_ = unsigned(draw() & status_unused); }

long unit::handshake_latency() {
  if (!options_.other_choices) return options_.latency;
  const uint64_t r = draw();
  return options_.latency + long(r % 8 == 0 ? (r >> 3) % most_handshake_draw : (r >> 3) % 64);
}

// Mostly quick, now and then up to near the budget.
long unit::byte_latency() {
  if (!options_.other_choices) return options_.byte_latency;
  const uint64_t r = draw();
  return options_.byte_latency + long(r % 1024 == 0 ? (r >> 10) % most_byte_draw : (r >> 10) % 4);
}

long unit::nibble_latency() {
  if (!options_.other_choices) return options_.byte_latency;
  const uint64_t r = draw();
  return options_.byte_latency + long(r % 262144 == 0 ? (r >> 18) % most_nibble_draw
                                      : r % 1024 == 1 ? (r >> 18) % most_byte_draw
                                                      : (r >> 18) % 4);
}

}  // namespace nelvo
