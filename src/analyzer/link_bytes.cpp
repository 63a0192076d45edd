// The line-level decoder's bytes: sending, the switch to receiving
// (check_sync) and receiving.
#include <string>

#include "analyzer/link_phases.h"
#include "lines/lines.h"
#include "lines/registers.h"

namespace nelvo {

// --- Sending ----------------------------------------------------------------

void link_phases::begin_wait(bool new_call) {
  send_.strobe_read_due = new_call;
  send_.waiting = true;
  send_.misses = 0;
}

wait link_phases::answer_wait() const {
  // Old mode: auto-feed equal to the strobe state; new mode: select unlike it.
  if (!com_mode_) return {control_, lines::nAutoFd.bit, uint8_t(send_.strobe ? lines::nAutoFd.bit : 0)};
  return {status_, lines::Select.bit, uint8_t(send_.strobe ? 0 : lines::Select.bit)};
}

uint64_t link_phases::sending_read(const trace_access& a, uint64_t left) {
  if (send_.strobe_read_due && a.address == control_) {
    // The send call takes the strobe state from the register, as it reads.
    send_.strobe_read_due = false;
    send_.strobe = a.value & control_strobe;
    return 1;
  }
  if (!send_.waiting && !past_.on) return left;
  // A read of another register than the wait's is none of its reads.
  if (a.address != answer_wait().address) return left;
  bool seen;
  uint64_t taken = answer_wait().take(a, left, seen);
  if (past_.on) return read_past_byte_budget(taken, seen, step::byte_answered, [this] { answered(); });
  if (seen) {
    answered();
    return taken;
  }
  taken = std::min<uint64_t>(taken, uint64_t(byte_budget) - send_.misses);
  send_.misses += taken;
  if (send_.misses >= uint64_t(byte_budget)) {
    send_.waiting = false;
    byte_answer_.ran_out(send_.misses);
    protocol_.timeout((std::string(step_name(step::byte_answered)) + " not seen").c_str(), send_.misses);
    past_ = {true, 0};
  }
  return taken;
}

template <class go_on>
uint64_t link_phases::read_past_byte_budget(uint64_t taken, bool seen, step awaited, go_on&& then) {
  past_.reads += taken;
  if (!seen) return taken;
  out_ << "a deviation: the PC read " << past_.reads << (past_.reads == 1 ? " read" : " reads")
       << " past its budget of " << byte_budget << ", waiting for \"" << step_name(awaited)
       << "\", and went on when it showed\n";
  past_.on = false;
  then();
  return taken;
}

void link_phases::byte_shown(uint8_t byte) {
  if (send_.waiting) return;
  sent_accesses_ += cost_ + 2;  // the reads before it, its data and its strobe
  cost_ = 0;
  send_.byte_pending = true;
  send_.pending_byte = byte;
  send_.pending_follows = protocol_.follows(byte);
  if (send_.pending_follows == after_byte::turn)
    begin_switching();
  else
    begin_wait(send_.pending_follows != after_byte::same_call);
}

// The answer to the last strobe change has shown: the byte shown last is
// taken, and the next may go.
void link_phases::answered() {
  byte_answer_.answered(send_.misses);
  send_.waiting = false;
  if (!send_.byte_pending) return;
  send_.byte_pending = false;
  ++sent_bytes_;
  protocol_.sent(send_.pending_byte);
  if (send_.pending_follows == after_byte::last) exchange_done();
}

// The protocol's last byte has crossed: the PC's next move is the next
// attempt's.
void link_phases::exchange_done() { phase_ = phase::idle; }

// --- check_sync -------------------------------------------------------------

void link_phases::begin_switching() {
  phase_ = phase::switching;
  sync_ = {};
}

// Old mode, a pass: control bits 0 and 1 both 1, or at a second read both
// 0. New mode: control bit 0, then status bit 4, unlike each other. The
// outer wait counts passes, the inner one (busy at rest) reads. A run of
// equal reads is taken in one step, whatever its count.
uint64_t link_phases::switching_read(const trace_access& a, uint64_t left) {
  if (sync_.taken && !sync_.wrote) return left;
  return sync_.wrote ? busy_at_rest(a, left) : outer_passes(a, left);
}

uint64_t link_phases::outer_passes(const trace_access& a, uint64_t left) {
  if (!com_mode_) {
    if (a.address != control_) return left;
    const uint8_t both = a.value & (control_strobe | control_autofeed);
    // At a pass's first read both at 1 holds, at its second both at 0.
    const bool first_holds = both == (control_strobe | control_autofeed), second_holds = both == 0;
    if ((sync_.half == 0 && first_holds) || (sync_.half == 1 && second_holds)) return last_byte_taken(), 1;
    if (first_holds || second_holds) {
      // This read misses, the next one holds.
      if (sync_.half == 1) count_passes(1);
      sync_.half ^= 1;
      if (left == 1) return 1;
      last_byte_taken();
      return 2;
    }
    // Never holds: a pass each two reads, the half due carried on.
    const uint64_t reads = uint64_t(sync_.half) + left;
    sync_.half = int(reads % 2);
    count_passes(reads / 2);
    return left;
  }
  if (a.address == control_) {
    sync_.strobe = a.value & control_strobe;
    return left;
  }
  if (a.address != status_) return left;
  if (bool(a.value & lines::Select.bit) != sync_.strobe) return last_byte_taken(), 1;
  count_passes(left);
  return left;
}

// Passes that missed: up to the budget, then past it; the budget's end is
// told as it comes.
void link_phases::count_passes(uint64_t passes) {
  if (sync_.spent) {
    sync_.past += passes;
  } else if (sync_.passes + passes >= uint64_t(sync_budget)) {
    const uint64_t within = uint64_t(sync_budget) - sync_.passes;
    missed(sync_.passes, within, sync_passes_, "passes, the last byte was not taken");
    sync_.past += passes - within;
  } else {
    sync_.passes += passes;
  }
}

uint64_t link_phases::busy_at_rest(const trace_access& a, uint64_t left) {
  if (a.address != status_) return left;
  if (!(a.value & lines::Busy.bit)) {
    if (sync_.spent)
      went_on(sync_.past, "reads", "busy at rest");
    else
      sync_busy_.answered(sync_.misses);
    return 1;
  }
  if (sync_.spent) {
    sync_.past += left;
    return left;
  }
  const uint64_t taken = std::min<uint64_t>(left, uint64_t(sync_budget) - sync_.misses);
  if (sync_.misses + taken >= uint64_t(sync_budget))
    missed(sync_.misses, taken, sync_busy_, "reads, busy did not rest");
  else
    sync_.misses += taken;
  return taken;
}

// The wait's budget ran out with these last misses: told now, as the PC's
// failure; what follows is read on.
void link_phases::missed(uint64_t& count, uint64_t more, slowest& kind, const char* what) {
  count += more;
  kind.ran_out(count);
  sync_failed("check_sync: failed after " + std::to_string(count) + " " + what);
}

// What the wait awaited showed after its budget: the PC read on, and goes on.
void link_phases::went_on(uint64_t& past, const char* unit, const char* awaited) {
  const std::string units = unit;
  out_ << "a deviation: the PC read " << past << " " << (past != 1 ? units : units == "passes" ? "pass" : "read")
       << " past check_sync's budget of " << sync_budget << ", waiting for " << awaited << ", and went on when it showed\n";
  sync_.spent = false;
  past = 0;
}

void link_phases::last_byte_taken() {
  if (sync_.spent)
    went_on(sync_.past, "passes", "the last byte taken");
  else
    sync_passes_.answered(sync_.passes);
  send_.byte_pending = false;
  ++sent_bytes_;
  protocol_.sent(send_.pending_byte);
  sync_.half = 0;
  sync_.taken = true;
}

// A wait of check_sync ran out: the exchange ends there, unless the PC
// reads on and goes on (a deviation, told then).
void link_phases::sync_failed(const std::string& why) {
  out_ << why << "\n";
  sync_.spent = true;
  protocol_.waited_out(why);
}

void link_phases::switching_write(uint8_t value) {
  if (value == data_taken && sync_.taken && !sync_.wrote) {
    sync_.wrote = true;
  } else if (value == data_ready && sync_.wrote) {
    begin_receiving();
  }
}

void link_phases::begin_receiving() {
  out_ << "check_sync: the unit took the last byte and rests\n";
  phase_ = phase::receiving;
  nibble_ = {};
  cost_ = 1;
}

// --- Receiving --------------------------------------------------------------

uint64_t link_phases::receiving_read(const trace_access& a, uint64_t left) {
  if (a.address != status_ || (nibble_.spent && !past_.on)) return left;
  switch (nibble_.step) {
    case 0:
    case 3: {
      const bool busy_low = a.value & lines::Busy.bit;  // the register bit is inverted
      const bool seen = busy_low == (nibble_.step == 0);
      const step awaited = nibble_.step == 0 ? step::low_nibble_shown : step::high_nibble_shown;
      if (past_.on)
        return read_past_byte_budget(seen ? 1 : left, seen, awaited, [this] {
          nibble_.spent = false;
          nibble_.deviated = true;
          ++nibble_.step;
        });
      if (seen) {
        ++nibble_.step;
        return 1;
      }
      if (nibble_.deviated) return left;  // the rest of the byte is past its budget too, told once
      uint64_t taken = std::min<uint64_t>(left, uint64_t(byte_budget) - nibble_.misses);
      nibble_.misses += taken;
      if (nibble_.misses >= uint64_t(byte_budget)) {
        nibble_.spent = true;
        nibbles_.ran_out(nibble_.misses);
        protocol_.timeout((std::string(step_name(awaited)) + " not seen").c_str(), nibble_.misses);
        past_ = {true, 0};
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

void link_phases::receiving_write(uint8_t value) {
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
    if (!protocol_.received(byte)) exchange_done();
  }
}

}  // namespace nelvo
