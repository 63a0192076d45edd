// The line-level decoder's phases, their states and handlers: for its own
// files alone (link_decoder.cpp, link_handshake.cpp, link_bytes.cpp).
//
// The phase changes, each made by one function, and what makes it:
//
//   from        to          function          on
//   (any)       attempt     begin_attempt     the idle write that begins an
//                                             attempt, or a pattern's pulse
//                                             outside one (the exchange
//                                             before it ends first)
//   attempt     sending     attempt_found     the fifth wait met
//   attempt     idle        attempt_failed    the failure's data 0x00, or
//                                             writes that make no attempt
//                                             (a timing's, a line test's)
//   sending     switching   begin_switching   the last byte of a request shown
//   switching   receiving   begin_receiving   data 0x80 after check_sync's
//                                             0x00 and busy at rest
//   (a wait of check_sync that runs out is told there, and read on: the
//   PC's next attempt ends it, or what it waited for shows and it goes on)
//   sending,    idle        exchange_done     the protocol's last byte: an
//   receiving                                 upload's answered, or a
//                                             download's last taken
//   (any)       idle        end_exchange      the next attempt, or the end
//                                             of the trace
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analyzer/protocol_decoder.h"
#include "analyzer/wait_answers.h"
#include "lines/budgets.h"
#include "lines/steps.h"
#include "platform/trace_line.h"

namespace nelvo {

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

// The answers of one kind of wait: the slowest that ended in time, how
// many took each power of two of reads, and those that ran out.
struct slowest {
  wait_answers counted;
  bool seen = false;
  slowest(const char* what, long budget, const char* unit) : counted{what, budget, unit, {}, 0, {}, 0} {}
  void answered(uint64_t misses);
  void ran_out(uint64_t reads);
};

struct link_phases {
  link_phases(std::ostream& out, uint16_t base) : out_(out), protocol_(out) { set_base(base); }
  void listen(exchange_listener* listener) { protocol_.listen(listener); }

  void feed(const trace_access& a);
  void own(bool check);
  // The trace has ended: so has the exchange, and an attempt under way.
  void finish();
  // The answers of each kind of wait seen.
  std::vector<wait_answers> answers() const;
  // The accesses per byte moved each way, and how near their budgets the
  // unit's answers came.
  void summary();

  enum class phase { idle, attempt, sending, switching, receiving };

  void set_base(uint16_t base);
  uint64_t read(const trace_access& a, uint64_t left);
  void write(const trace_access& a);
  void data_write(uint8_t value);
  void end_exchange(ending why);
  void exchange_done();
  void line(const char* what, uint64_t bytes, uint64_t accesses, int least);

  // --- Handshake attempts (link_handshake.cpp) ---
  // The five waits of a handshake on its line, their misses in one budget:
  // the line at rest, then for each pattern its answer and rest again.
  struct attempt_state {
    int step = 0;          // the wait under way, 0 to 4; 5: answered whole
    bool old_mode = true;  // the line read: select-in (old) or error (new)
    bool mode_known = false;
    bool spent = false;    // the budget ran out: the failure writes follow
    bool pulsed = false;   // a pattern went out
    bool moved = true;     // the PC's writes after the wait that ended last came: the next wait is under way
    uint64_t reads = 0, misses = 0;
    uint64_t past = 0;     // reads the PC made after its budget ran out
    bool deviated = false; // it went on past its budget: told
  } attempt_;
  void control_write(uint8_t value);
  void begin_attempt();
  std::string attempt_name() const;
  std::string awaited() const;
  wait attempt_wait() const;
  uint64_t attempt_read(const trace_access& a, uint64_t left);
  uint64_t read_past_budget(uint64_t taken, bool seen);
  void wait_ended();
  void pattern_pulse(uint8_t pattern);
  void attempt_control(uint8_t value);
  void attempt_found();
  void attempt_failed();

  // --- Sending (link_bytes.cpp) ---
  // Before each byte the PC waits for the answer to the last strobe change
  // (a new send call reads the strobe state first); the byte shown last,
  // if any, counts as taken once the answer shows.
  struct send_state {
    bool strobe_read_due = false;
    bool strobe = false;   // the strobe state, as the send call read it
    bool waiting = false;  // the wait before the next byte is under way
    bool byte_pending = false;  // a byte shown, its answer not yet seen
    uint8_t pending_byte = 0;
    after_byte pending_follows = after_byte::same_call;
    uint64_t misses = 0;
  } send_;
  void begin_wait(bool new_call);
  wait answer_wait() const;
  uint64_t sending_read(const trace_access& a, uint64_t left);
  void byte_shown(uint8_t byte);
  void answered();

  // A wait of a byte whose budget ran out (told as a timeout) that the PC
  // reads on: it deviates from the protocol. Told when the awaited level
  // shows; then decoding goes on as the PC does.
  struct overrun_state {
    bool on = false;
    uint64_t reads = 0;  // read past the budget
  } past_;
  template <class go_on>
  uint64_t read_past_byte_budget(uint64_t taken, bool seen, step awaited, go_on&& then);

  // --- check_sync ---
  // A wait that ran out may be read on: its passes or reads past the
  // budget are counted, and told as a deviation when what it waited for
  // shows; then decoding goes on as the PC does.
  struct switch_state {
    bool taken = false;    // the outer wait saw the last byte taken
    bool wrote = false;    // data 0x00 written: the inner wait for busy at rest
    bool spent = false;    // the wait under way ran out
    bool strobe = false;   // new mode: control bit 0 as the pass read it
    int half = 0;          // old mode: the second read of a pass is due
    uint64_t passes = 0;   // outer passes that missed
    uint64_t misses = 0;   // inner reads that missed
    uint64_t past = 0;     // passes, or reads, past the budget
  } sync_;
  void begin_switching();
  void begin_receiving();
  uint64_t switching_read(const trace_access& a, uint64_t left);
  uint64_t outer_passes(const trace_access& a, uint64_t left);
  void count_passes(uint64_t passes);
  uint64_t busy_at_rest(const trace_access& a, uint64_t left);
  void missed(uint64_t& count, uint64_t more, slowest& kind, const char* what);
  void went_on(uint64_t& count, const char* unit, const char* awaited);
  void last_byte_taken();
  void sync_failed(const std::string& why);
  void switching_write(uint8_t value);

  // --- Receiving ---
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
  uint64_t receiving_read(const trace_access& a, uint64_t left);
  void receiving_write(uint8_t value);

  std::ostream& out_;
  protocol_decoder protocol_;
  bool base_known_ = false;
  bool own_ = false;  // a check's own accesses, no part of the link
  uint16_t data_ = 0, status_ = 0, control_ = 0;
  phase phase_ = phase::idle;
  uint8_t last_control_ = 0;
  bool held_ = false;  // a data write waiting for what follows
  uint8_t held_value_ = 0;
  int attempts_ = 0;
  bool com_mode_ = false;

  uint64_t cost_ = 0;  // the accesses of the byte under way
  uint64_t sent_bytes_ = 0, sent_accesses_ = 0;
  uint64_t received_bytes_ = 0, received_accesses_ = 0;

  slowest handshake_{"handshake", sync_budget, "missed reads"};
  slowest sync_passes_{"check_sync", sync_budget, "passes"};
  slowest sync_busy_{"check_sync busy at rest", sync_budget, "missed reads"};
  slowest byte_answer_{"answer to a byte", byte_budget, "missed reads"};
  slowest nibbles_{"nibbles of a byte", byte_budget, "missed reads"};
};

}  // namespace nelvo
