#include "link/in32k.h"

#include "lines/registers.h"
#include "link/out32kx.h"
#include "link/poll.h"
#include "link/wait_failure.h"
#include "port/backend.h"

namespace nelvo {

namespace {

// One instance for each kind of backend, each a function of its own.
template <class backend>
[[gnu::noinline]] int receive(backend& port, uint8_t* destination, int count,
                              uint16_t data_address) {
  const uint16_t status_address = data_address + 1;
  // PC ready: D7 high.
  port.write(data_address, data_ready);
  long least = byte_budget;  // the least of the budget any byte left
  int i = 0;
  for (; i < count; ++i) {
    long budget = byte_budget;  // shared by the two waits of the byte
    // Low nibble shown: the unit puts it on the nibble lines and pulls busy low.
    if (!poll_until(port, status_address, status_busy, status_busy, budget)) {
      wait_ran_out(step::low_nibble_shown, lines::Busy, status_busy, byte_budget);
      break;
    }
    uint8_t low = lines::nibble_of(port.read(status_address));
    // Low nibble taken: D7 low.
    port.write(data_address, data_taken);
    // High nibble shown: the unit puts it on the nibble lines and lets busy go high.
    if (!poll_until(port, status_address, status_busy, 0, budget)) {
      wait_ran_out(step::high_nibble_shown, lines::Busy, 0, byte_budget);
      break;
    }
    if (budget < least) least = budget;
    destination[i] = lines::byte_of(low, lines::nibble_of(port.read(status_address)));
    // High nibble taken, and PC ready for the next byte: D7 high.
    port.write(data_address, data_ready);
  }
  if (byte_budget - least > slowest_answer) slowest_answer = byte_budget - least;
  return count - i;
}

}  // namespace

void (*receive_watch)(const uint8_t* destination, int count) = nullptr;

int in32k(uint8_t* destination, int count, uint16_t data_address) {
  if (receive_watch) receive_watch(destination, count);
  return with_backend([&](auto& port) { return receive(port, destination, count, data_address); });
}

}  // namespace nelvo
