#include "analyzer/decoder.h"

#include <bit>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "analyzer/protocol_decoder.h"
#include "analyzer/spans.h"
#include "lines/budgets.h"
#include "lines/fields.h"
#include "lines/lines.h"
#include "lines/steps.h"
#include "port/registers.h"

namespace nelvo {

namespace {

// The control register's four lines; the rest of its bits are none.
constexpr uint8_t control_lines = control_strobe | control_autofeed | control_init | control_selectin;

// A wait of the PC's, as a trace shows it: reads of one register until a
// bit shows a level, each miss charged to a budget. A run of equal reads
// is taken read by read: the wait ends at the first read that shows it.
struct wait {
  uint16_t address = 0;
  uint8_t bit = 0;
  uint8_t level = 0;  // the bit's value awaited (0, or bit)
  // Reads of this run it takes: all of them when they miss, else up to and
  // with the one that shows the level; seen tells which.
  uint64_t take(const trace_access& a, uint64_t left, bool& seen) const {
    seen = a.address == address && (a.value & bit) == level;
    return seen ? 1 : left;
  }
};

// The answers of one kind of wait that ended in time: the slowest, and how
// many took each power of two of reads.
struct slowest {
  wait_answers counted;
  bool seen = false;
  slowest(const char* what, long budget, const char* unit) : counted{what, budget, unit, {}, 0} {}
  void answered(uint64_t misses) {
    counted.most = std::max(counted.most, misses);
    seen = true;
    ++counted.by_width[size_t(std::bit_width(misses))];
  }
};

// The line-level decoder: handshake attempts, the bytes each way and the
// switch to receiving, a handler for each phase. The bytes go on to the
// protocol decoder, which tells what follows each byte of the PC's (a new
// send call, the turn to receiving, the end of the exchange) and words
// what a wait that ran out was waiting for.
class link_decoder {
 public:
  link_decoder(std::ostream& out, uint16_t base) : out_(out), protocol_(out) { set_base(base); }
  void record_into(std::vector<exchange>* exchanges) { protocol_.record_into(exchanges); }

  void feed(const trace_access& a) {
    if (!base_known_ && a.kind == 'w') set_base(uint16_t(a.address - 2));
    if (a.kind == 'w') {
      write(a);
      return;
    }
    // A run of reads, shared out among the waits it spans.
    for (uint64_t left = a.count; left > 0;) left -= read(a, left);
  }

  // The trace has ended: so has the exchange, and an attempt under way.
  void finish() {
    if (phase_ == phase::attempt && (attempt_.reads > 0 || attempt_.step > 0)) {
      out_ << attempt_name() << ": cut off by the end of the trace after " << attempt_.reads << " reads, "
           << awaited() << "\n";
      phase_ = phase::idle;
    }
    end_exchange();
  }

  // The answers of each kind of wait seen.
  std::vector<wait_answers> answers() const {
    std::vector<wait_answers> kinds;
    for (const slowest* s : {&handshake_, &sync_passes_, &sync_busy_, &byte_answer_, &nibbles_})
      if (s->seen) kinds.push_back(s->counted);
    return kinds;
  }

  // The accesses per byte moved each way, and how near their budgets the
  // unit's answers came.
  void summary() {
    line("sent", sent_bytes_, sent_accesses_, 3);
    line("received", received_bytes_, received_accesses_, 6);
    for (const wait_answers& k : answers())
      out_ << "slowest " << k.what << ": " << k.most << " of " << k.budget << " " << k.unit << "\n";
  }

 private:
  enum class phase { idle, attempt, sending, switching, receiving };

  void set_base(uint16_t base) {
    base_known_ = base != 0;
    data_ = base;
    status_ = uint16_t(base + 1);
    control_ = uint16_t(base + 2);
  }

  // Reads: the phase's handler takes what it can of the run.
  uint64_t read(const trace_access& a, uint64_t left) {
    uint64_t taken = left;
    const phase now = phase_;  // a handler may end its phase with this read
    switch (now) {
      case phase::attempt: taken = attempt_read(a, left); break;
      case phase::sending: taken = sending_read(a, left); break;
      case phase::switching: taken = switching_read(a, left); break;
      case phase::receiving: taken = receiving_read(a, left); break;
      case phase::idle: break;
    }
    if (now == phase::receiving || now == phase::sending) cost_ += taken;
    return taken;
  }

  // Writes: a data write means what the access after it shows (a strobe
  // change carries a byte, a pulse a pattern), so it is held until then.
  void write(const trace_access& a) {
    past_budget_ = false;  // the PC moved on: no wait reads past its budget now
    bool held = held_;
    uint8_t held_value = held_value_;
    held_ = false;
    if (a.address == data_) {
      held_ = true;
      held_value_ = a.value;
      data_write(a.value);
      return;
    }
    if (a.address != control_) return;
    // The control lines alone: the interrupt enable that ppdev keeps in
    // every value, the direction bit and bits 6 and 7 are no line.
    const uint8_t value = a.value & control_lines;
    bool strobe_changed = (value ^ last_control_) & control_strobe;
    last_control_ = value;
    if (held && !(value & control_init))
      pattern_pulse(held_value);
    else if (held && strobe_changed)
      byte_shown(held_value);
    else
      control_write(value);
  }

  // --- Handshake attempts ---------------------------------------------------

  // A control write that carries no byte: the idle write that begins an
  // attempt (whatever the exchange before it was waiting for did not come),
  // or one of an attempt's own.
  void control_write(uint8_t value) {
    if (phase_ == phase::attempt)
      attempt_control(value);
    else if (value == control_idle)
      begin_attempt();
  }

  void begin_attempt() {
    end_exchange();
    phase_ = phase::attempt;
    attempt_ = {};
  }

  // The five waits of a handshake on its line, their misses in one budget:
  // the line at rest, then for each pattern its answer and rest again.
  struct attempt_state {
    int step = 0;          // the wait under way, 0 to 4; 5: answered whole
    bool old_mode = true;  // the line read: select-in (old) or error (new)
    bool mode_known = false;
    bool spent = false;    // the budget ran out: the failure writes follow
    uint64_t reads = 0, misses = 0;
    uint64_t past = 0;     // reads the PC missed after its budget ran out
    bool deviated = false; // it went on past its budget: its waits have none
  } attempt_;

  std::string attempt_name() const {
    return "handshake " + std::to_string(attempts_ + 1) + ", " + (attempt_.old_mode ? "old" : "new") + " mode";
  }

  // The line the attempt's wait watches and the level it waits for.
  std::string awaited() const {
    const wait w = attempt_wait();
    const lines::line& l = attempt_.old_mode ? lines::nSelectIn : lines::nError;
    return std::string("waiting for ") + l.name + (lines::level(l, w.level) ? " high" : " low");
  }

  wait attempt_wait() const {
    // Old mode: select-in (control bit 3) reads 0 at rest, 1 as the answer;
    // new mode: error (status bit 3) reads 1 at rest, 0 as the answer.
    bool answer = attempt_.step % 2 == 1;
    if (attempt_.old_mode) return {control_, lines::nSelectIn.bit, uint8_t(answer ? lines::nSelectIn.bit : 0)};
    return {status_, lines::nError.bit, uint8_t(answer ? 0 : lines::nError.bit)};
  }

  uint64_t attempt_read(const trace_access& a, uint64_t left) {
    if (!attempt_.mode_known) {
      attempt_.old_mode = a.address == control_;
      attempt_.mode_known = true;
    }
    if (attempt_.step == 5) return left;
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
    if (seen && ++attempt_.step == 5) attempt_found();
    return taken;
  }

  // A PC that reads on after its budget has run out deviates from the
  // protocol: told, and when the answer then shows, the attempt goes on as
  // the PC's does, so that what follows is decoded all the same.
  uint64_t read_past_budget(uint64_t taken, bool seen) {
    attempt_.reads += taken;
    if (!seen) {
      attempt_.past += taken;
      return taken;
    }
    if (!attempt_.deviated)
      out_ << attempt_name() << ": a deviation: the PC missed " << attempt_.past << " reads more than its budget of "
           << sync_budget << ", " << awaited() << ", and went on when it showed\n";
    attempt_.deviated = true;
    attempt_.past = 0;
    if (++attempt_.step == 5) attempt_found();
    return taken;
  }

  void pattern_pulse(uint8_t pattern) {
    if (phase_ != phase::attempt) begin_attempt();
    if (pattern == fields::old_mode_patterns[0] || pattern == fields::new_mode_patterns[0]) {
      attempt_.old_mode = pattern == fields::old_mode_patterns[0];
      attempt_.mode_known = true;
    }
  }

  void attempt_control(uint8_t value) {
    // The idle write after the budget ran out is the failure's; one before
    // any wait begins the attempt anew (the program's first idle write).
    if (value != control_idle || attempt_.spent) return;
    if (attempt_.reads == 0 && attempt_.step == 0) attempt_ = {};
  }

  void attempt_found() {
    out_ << attempt_name() << ": found after " << attempt_.reads << " reads\n";
    ++attempts_;
    handshake_.answered(attempt_.misses);
    com_mode_ = !attempt_.old_mode;
    phase_ = phase::sending;
    protocol_.begin(com_mode_);
    begin_wait(true);
  }

  void data_write(uint8_t value) {
    if (phase_ == phase::attempt && value == data_taken) {
      // The failure's writes: idle control, then data 0x00.
      out_ << attempt_name() << ": failed after " << attempt_.reads << " reads, " << awaited();
      if (!attempt_.spent) out_ << ", before its budget ran out (" << attempt_.misses << " of " << sync_budget << " missed)";
      if (attempt_.past) out_ << ", " << attempt_.past << " of them after its budget ran out";
      out_ << "\n";
      ++attempts_;
      phase_ = phase::idle;
    } else if (phase_ == phase::switching) {
      switching_write(value);
    } else if (phase_ == phase::receiving) {
      receiving_write(value);
    }
  }

  // --- Sending ----------------------------------------------------------------

  // Before each byte the PC waits for the answer to the last strobe change
  // (a new send call reads the strobe state first); the byte shown last,
  // if any, counts as taken once the answer shows.
  void begin_wait(bool new_call) {
    strobe_read_due_ = new_call;
    waiting_ = true;
    answer_misses_ = 0;
  }

  wait answer_wait() const {
    bool strobe = last_control_ & control_strobe;
    // Old mode: auto-feed equal to the strobe state; new mode: select unlike it.
    if (!com_mode_) return {control_, lines::nAutoFd.bit, uint8_t(strobe ? lines::nAutoFd.bit : 0)};
    return {status_, lines::Select.bit, uint8_t(strobe ? 0 : lines::Select.bit)};
  }

  uint64_t sending_read(const trace_access& a, uint64_t left) {
    if (strobe_read_due_ && a.address == control_) {
      strobe_read_due_ = false;
      return 1;
    }
    if (!waiting_ && !past_budget_) return left;
    bool seen;
    uint64_t taken = answer_wait().take(a, left, seen);
    if (past_budget_) return read_past_byte_budget(taken, seen, step::byte_answered, [this] { answered(); });
    if (seen) {
      answered();
      return taken;
    }
    taken = std::min<uint64_t>(taken, uint64_t(byte_budget) - answer_misses_);
    answer_misses_ += taken;
    if (answer_misses_ >= uint64_t(byte_budget)) {
      waiting_ = false;
      protocol_.timeout((std::string(step_name(step::byte_answered)) + " not seen").c_str(), answer_misses_);
      begin_past_budget();
    }
    return taken;
  }

  // A wait of a byte whose budget ran out (told as a timeout) that the PC
  // reads on: it deviates from the protocol. Told when the awaited level
  // shows; then decoding goes on as the PC does.
  void begin_past_budget() {
    past_budget_ = true;
    past_reads_ = 0;
  }
  template <class go_on>
  uint64_t read_past_byte_budget(uint64_t taken, bool seen, step awaited, go_on&& then) {
    if (!seen) {
      past_reads_ += taken;
      return taken;
    }
    past_budget_ = false;
    out_ << "a deviation: the PC missed " << past_reads_ << " reads more than its budget of " << byte_budget
         << ", waiting for \"" << step_name(awaited) << "\", and went on when it showed\n";
    then();
    return taken;
  }

  void byte_shown(uint8_t byte) {
    if (phase_ != phase::sending || waiting_) return;
    sent_accesses_ += cost_ + 2;  // the reads before it, its data and its strobe
    cost_ = 0;
    ++sent_bytes_;
    byte_pending_ = true;
    pending_byte_ = byte;
    pending_follows_ = protocol_.follows(byte);
    if (pending_follows_ == after_byte::turn)
      begin_switching();
    else
      begin_wait(pending_follows_ != after_byte::same_call);
  }

  // The answer to the last strobe change has shown: the byte shown last is
  // taken, and the next may go.
  void answered() {
    byte_answer_.answered(answer_misses_);
    waiting_ = false;
    if (!byte_pending_) return;
    byte_pending_ = false;
    protocol_.sent(pending_byte_);
    if (pending_follows_ == after_byte::last) phase_ = phase::idle;
  }

  // --- check_sync -------------------------------------------------------------

  void begin_switching() {
    phase_ = phase::switching;
    sync_ = {};
  }

  struct switch_state {
    bool taken = false;    // the outer wait saw the last byte taken
    bool wrote = false;    // data 0x00 written: the inner wait for busy at rest
    bool spent = false;
    int half = 0;          // old mode: the second read of a pass is due
    uint64_t passes = 0;   // outer passes that missed
    uint64_t misses = 0;   // inner reads that missed
  } sync_;

  // Old mode, a pass: control bits 0 and 1 both 1, or at a second read both
  // 0. New mode: control bit 0, then status bit 4, unlike each other.
  uint64_t switching_read(const trace_access& a, uint64_t left) {
    if (sync_.spent || (sync_.taken && !sync_.wrote)) return left;
    if (sync_.wrote) {
      bool rested = a.address == status_ && !(a.value & lines::Busy.bit);
      if (rested) {
        sync_busy_.answered(sync_.misses);
        return 1;
      }
      uint64_t taken = std::min<uint64_t>(left, uint64_t(sync_budget) - sync_.misses);
      sync_.misses += taken;
      if (sync_.misses >= uint64_t(sync_budget)) sync_failed("busy did not rest");
      return taken;
    }
    if (!com_mode_) {
      if (a.address != control_) return left;
      uint8_t both = a.value & (control_strobe | control_autofeed);
      bool holds = sync_.half == 0 ? both == (control_strobe | control_autofeed) : both == 0;
      if (holds) return last_byte_taken(), 1;
      if (sync_.half == 0) {
        sync_.half = 1;
        return 1;
      }
      sync_.half = 0;
    } else {
      if (a.address == control_) {
        sync_strobe_ = a.value & control_strobe;
        return 1;
      }
      if (a.address != status_) return left;
      if (bool(a.value & lines::Select.bit) != sync_strobe_) return last_byte_taken(), 1;
    }
    if (++sync_.passes >= uint64_t(sync_budget)) sync_failed("the last byte was not taken");
    return 1;
  }

  void last_byte_taken() {
    sync_passes_.answered(sync_.passes);
    byte_pending_ = false;
    protocol_.sent(pending_byte_);
    sync_.half = 0;
    sync_.taken = true;
  }

  void sync_failed(const char* why) {
    out_ << "check_sync: failed, " << why << "\n";
    sync_.spent = true;
    protocol_.end(true);
    phase_ = phase::idle;
  }

  void switching_write(uint8_t value) {
    if (value == data_taken && sync_.taken && !sync_.wrote) {
      sync_.wrote = true;
    } else if (value == data_ready && sync_.wrote) {
      out_ << "check_sync: the unit took the last byte and rests\n";
      phase_ = phase::receiving;
      nibble_ = {};
      cost_ = 1;
    }
  }

  // --- Receiving --------------------------------------------------------------

  // Each byte: busy low, a read of the low nibble, the PC's 0x00; busy
  // high, a read of the high nibble, the PC's 0x80. The two waits of a
  // byte share its budget.
  struct nibble_state {
    int step = 0;  // 0 low shown, 1 low read, 2 low taken (0x00 due), 3 high shown, 4 high read, 5 0x80 due
    uint8_t low = 0, high = 0;
    uint64_t misses = 0;
    bool spent = false;
    bool deviated = false;  // read past the budget, and went on: told
  } nibble_;

  uint64_t receiving_read(const trace_access& a, uint64_t left) {
    if (a.address != status_ || (nibble_.spent && !past_budget_)) return left;
    switch (nibble_.step) {
      case 0:
      case 3: {
        bool busy_low = a.value & lines::Busy.bit;  // the register bit is inverted
        bool seen = busy_low == (nibble_.step == 0);
        if (past_budget_)
          return read_past_byte_budget(seen ? 0 : left, seen,
                                       nibble_.step == 0 ? step::low_nibble_shown : step::high_nibble_shown, [this] {
                                         nibble_.spent = false;
                                         nibble_.deviated = true;
                                         ++nibble_.step;
                                       }) +
                 seen;
        if (seen) {
          ++nibble_.step;
          return 1;
        }
        if (nibble_.deviated) return left;  // the rest of the byte is past its budget too, told once
        uint64_t taken = std::min<uint64_t>(left, uint64_t(byte_budget) - nibble_.misses);
        nibble_.misses += taken;
        if (nibble_.misses >= uint64_t(byte_budget)) {
          nibble_.spent = true;
          std::string step =
              std::string(step_name(nibble_.step == 0 ? step::low_nibble_shown : step::high_nibble_shown)) +
              " not seen";
          protocol_.timeout(step.c_str(), nibble_.misses);
          begin_past_budget();
        }
        return taken;
      }
      case 1:
      case 4:
        (nibble_.step == 1 ? nibble_.low : nibble_.high) = lines::nibble_of(a.value);
        ++nibble_.step;
        return 1;
      default:
        return left;
    }
  }

  void receiving_write(uint8_t value) {
    if (nibble_.spent) return;
    ++cost_;
    if (value == data_taken && nibble_.step == 2) {
      nibble_.step = 3;
    } else if (value == data_ready && nibble_.step == 5) {
      received_accesses_ += cost_;
      cost_ = 0;
      ++received_bytes_;
      nibbles_.answered(nibble_.misses);
      uint8_t byte = lines::byte_of(nibble_.low, nibble_.high);
      nibble_ = {};
      if (!protocol_.received(byte)) phase_ = phase::idle;
    }
  }

  // --- The end of an exchange ---------------------------------------------

  // A new attempt begins, or the trace ends.
  void end_exchange() {
    // The last byte of an exchange is whole once shown: the PC need not
    // wait for its answer, as the link's sender never does for a last byte.
    // A PC that began to wait for it and stopped is another matter.
    if (phase_ == phase::sending && byte_pending_ && pending_follows_ == after_byte::last && strobe_read_due_ &&
        answer_misses_ == 0) {
      byte_pending_ = false;
      protocol_.sent(pending_byte_);
      out_ << "the PC did not wait for the answer to the last byte, as it may\n";
    }
    if (phase_ == phase::switching && !sync_.spent)
      out_ << "check_sync: cut short, " << (sync_.wrote ? "busy not yet at rest" : "the last byte not yet taken")
           << "\n";
    if (protocol_.active()) protocol_.end();
    byte_pending_ = waiting_ = false;
    phase_ = phase::idle;
  }

  void line(const char* what, uint64_t bytes, uint64_t accesses, int least) {
    out_ << what << ": " << bytes << " bytes, " << accesses << " accesses";
    if (bytes) {
      char per[32];
      std::snprintf(per, sizeof per, "%.4f", double(accesses) / double(bytes));
      out_ << ", " << per << " per byte (least " << least << ")";
    }
    out_ << "\n";
  }

  std::ostream& out_;
  protocol_decoder protocol_;
  bool base_known_ = false;
  uint16_t data_ = 0, status_ = 0, control_ = 0;
  phase phase_ = phase::idle;
  uint8_t last_control_ = 0;
  bool held_ = false;  // a data write waiting for what follows
  uint8_t held_value_ = 0;
  int attempts_ = 0;
  bool com_mode_ = false;

  bool strobe_read_due_ = false;
  bool waiting_ = false;       // the wait before the next byte is under way
  bool past_budget_ = false;   // the wait of a byte ran out, and the PC reads on
  uint64_t past_reads_ = 0;    // those reads, all missed
  bool byte_pending_ = false;  // a byte shown, its answer not yet seen
  uint8_t pending_byte_ = 0;
  after_byte pending_follows_ = after_byte::same_call;
  uint64_t answer_misses_ = 0;
  bool sync_strobe_ = false;

  uint64_t cost_ = 0;  // the accesses of the byte under way
  uint64_t sent_bytes_ = 0, sent_accesses_ = 0;
  uint64_t received_bytes_ = 0, received_accesses_ = 0;

  slowest handshake_{"handshake", sync_budget, "missed reads"};
  slowest sync_passes_{"check_sync", sync_budget, "passes"};
  slowest sync_busy_{"check_sync busy at rest", sync_budget, "missed reads"};
  slowest byte_answer_{"answer to a byte", byte_budget, "missed reads"};
  slowest nibbles_{"nibbles of a byte", byte_budget, "missed reads"};
};

}  // namespace

size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base, const decoded& also) {
  spans span(out);
  std::ostream told(&span);
  link_decoder link(told, base);
  link.record_into(also.exchanges);
  std::string line, next;
  trace_access access;
  size_t number = 1;
  uint64_t accesses = 0, ns = 0;
  bool have_next = bool(std::getline(in, next));
  for (; have_next; ++number) {
    line = std::move(next);
    have_next = bool(std::getline(in, next));
    if (parse_trace_time(line, ns)) continue;  // already taken with its access
    if (line.rfind("# ", 0) == 0) {
      span.at(number, accesses);
      told << line.substr(2) << "\n";  // what the emulated unit said
      continue;
    }
    if (!parse_trace_line(line, access)) return number;
    accesses += access.count;
    span.at(number, accesses);
    // The time at the end of this access, when the next line tells it.
    if (have_next && parse_trace_time(next, ns)) span.ends_at(ns);
    link.feed(access);
  }
  span.at(number > 1 ? number - 1 : 1, accesses);
  link.finish();
  span.whole_trace();  // the figures are of all of it
  link.summary();
  if (also.answers) *also.answers = link.answers();
  return 0;
}

}  // namespace nelvo
