// The choices the protocol leaves to a unit, made the other way
// (--unit-choices=other): the lines at rest before the first exchange,
// status bits 0 to 2 floating, answers drawn at latencies up to near the
// budgets.
#include "emulator/unit.h"

#include "lines/budgets.h"

namespace nelvo {

namespace {
// The most a drawn handshake answer waits: five of them fit one budget.
constexpr long most_handshake_draw = sync_budget / 5 - 32;
// The most a drawn answer to a byte of the PC's waits: the last byte of a
// request is awaited by check_sync, two reads a pass.
constexpr long most_byte_draw = sync_budget - 192;
// The most a drawn nibble waits: the two of a byte share one budget.
constexpr long most_nibble_draw = byte_budget / 2 - 10000;
}  // namespace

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

long unit::drawn_handshake_latency() {
  const uint64_t r = draw();
  return options_.latency + long(r % 8 == 0 ? (r >> 3) % most_handshake_draw : (r >> 3) % 64);
}

// Mostly quick, now and then up to near the budget.
long unit::drawn_byte_latency() {
  const uint64_t r = draw();
  return options_.byte_latency + long(r % 1024 == 0 ? (r >> 10) % most_byte_draw : (r >> 10) % 4);
}

long unit::drawn_nibble_latency() {
  const uint64_t r = draw();
  return options_.byte_latency + long(r % 262144 == 0 ? (r >> 18) % most_nibble_draw
                                      : r % 1024 == 1 ? (r >> 18) % most_byte_draw
                                                      : (r >> 18) % 4);
}

}  // namespace nelvo
