// What the emulated unit is told and asked at its protocol level, and how
// it is set up: the spans of bytes its lines carry, the link that fills and
// empties them, the unit's mode and choices.
#pragma once
#include <cstdint>

namespace nelvo {

// Where the unit puts the bytes it takes, or finds the bytes it sends.
struct byte_span {
  uint8_t* at = nullptr;
  uint8_t* end = nullptr;
};

// What the protocol level tells the line level once a receive span is full.
enum class after_span {
  more,    // the next span is given
  turn,    // the unit now sends
  done,    // the exchange is over: the unit waits for the next handshake
  refuse,  // the byte that filled the span is not answered: the unit stops
};

// What the unit does with the bytes the lines carry, a span at a time.
class unit_link {
 public:
  virtual ~unit_link() = default;
  // A handshake was answered: a new exchange; gives the first receive span.
  virtual void connected(byte_span& receive) = 0;
  // The receive span is full; gives the next one (at least one byte).
  virtual after_span received(byte_span& receive) = 0;
  // Gives the next bytes to send; false when there are none.
  virtual bool send_more(byte_span& send) = 0;
  // Whether the PC may end the exchange once `whole` bytes of it have
  // crossed (the PC's strobed, the unit's taken whole), as the PC does
  // where a file cannot be opened or a block fails: then its next move is
  // the next handshake's, and no violation.
  virtual bool may_end_after(long long /*whole*/) const { return false; }
  // Whether the byte now on its way from the PC turns the link to
  // receiving: its answer is awaited by check_sync, whose budget is its
  // passes, not a byte's.
  virtual bool turns_with_next_byte() const { return false; }
  // Whether byte number `byte` of the exchange (counted from 1), now on the
  // data lines as `value`, is the last of a send call of the PC's: the next
  // call, or the wait for an upload's last answer, reads the strobe state
  // before it waits for its answer.
  virtual bool ends_a_call(long long /*byte*/, uint8_t /*value*/) const { return false; }
};

enum class unit_mode { old_mode, new_mode, none };

// Where the unit's own lines go (it cannot store a file, it passes one
// over): standard error, unless a teller is set (the trace, when it is on
// standard error).
using unit_teller = void (*)(const char* line);
void set_unit_teller(unit_teller teller);
void unit_says(const char* line);

struct unit_options {
  unit_mode mode = unit_mode::old_mode;
  long latency = 0;        // reads before a handshake answer shows
  long byte_latency = 0;   // reads before a byte answer shows
  long long stall = -1;    // bytes answered in an exchange; -1: all
  long long nibble_stall = -1;  // nibbles sent in an exchange before it stops; -1: all
  // The choices the protocol leaves to the unit, made the other way:
  // the lines it does not fix low at rest before the first exchange, noise
  // on status bits 0-2, a violation that silences it for the rest of the
  // run (and the control lines only the unit drives pulled by the PC, or
  // a handshake pulse before the first byte of an exchange, taken as one),
  // every file offered for any request, and answers drawn at latencies up
  // to near the budgets. (The PC's control lines it judges in an exchange:
  // at rest a driver may probe the port.)
  bool other_choices = false;
};

}  // namespace nelvo
