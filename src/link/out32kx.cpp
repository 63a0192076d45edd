#include "link/out32kx.h"

#include "lines/registers.h"
#include "link/poll.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "port/backend.h"
#include "port/port.h"

namespace nelvo {

long slowest_answer = 0;
wait_failure last_wait_failure;
std::string link_advice;

namespace {

// The answer line and the level that shows the last strobe change taken:
// old mode, auto-feed equal to the strobe state; new mode, select unlike it.
struct answer_line {
  uint16_t address;
  uint8_t bit;
  uint8_t taken[2];  // by strobe state: the level once the unit has taken it
  const lines::line& line;

  answer_line(uint16_t control_address, int mode)
      : address(mode ? control_address - 1 : control_address),
        bit(mode ? status_select : control_autofeed),
        taken{uint8_t(mode ? bit : 0), uint8_t(mode ? 0 : bit)},
        line(mode ? lines::Select : lines::nAutoFd) {}

  // The answer never came: noted for the message that tells it.
  void not_seen(uint8_t strobe) const { wait_ran_out(step::byte_answered, line, taken[strobe], byte_budget); }
};

// One instance for each kind of backend, each a function of its own.
template <class backend>
[[gnu::noinline]] int send(backend& port, const uint8_t* source, int count,
                           uint16_t control_address, int mode) {
  const uint16_t data_address = control_address - 2;
  const answer_line answer(control_address, mode);
  uint8_t strobe = port.read(control_address) & control_strobe;
  long least = byte_budget;  // the least of the budget any byte left
  int i = 0;
  for (; i < count; ++i) {
    long budget = byte_budget;
    // Byte answered: the answer line at the level of the last strobe change.
    if (!poll_until(port, answer.address, answer.bit, answer.taken[strobe], budget)) break;
    if (budget < least) least = budget;
    // Byte shown on D0-D7, then announced by a strobe change.
    port.write(data_address, source[i]);
    port.write(control_address, strobe ? control_idle : control_idle_strobe);
    strobe ^= control_strobe;
  }
  if (byte_budget - least > slowest_answer) slowest_answer = byte_budget - least;
  if (i < count) answer.not_seen(strobe);
  return count - i;
}

template <class backend>
int taken(backend& port, uint16_t control_address, int mode) {
  const answer_line answer(control_address, mode);
  uint8_t strobe = port.read(control_address) & control_strobe;
  long budget = byte_budget;
  // Byte answered, for the last byte sent.
  bool answered = poll_until(port, answer.address, answer.bit, answer.taken[strobe], budget);
  if (answered && byte_budget - budget > slowest_answer) slowest_answer = byte_budget - budget;
  if (!answered) answer.not_seen(strobe);
  return !answered;
}

}  // namespace

int out32kx(const uint8_t* source, int count, uint16_t control_address, int mode) {
  return with_backend(
      [&](auto& port) { return send(port, source, count, control_address, mode); });
}

int out_taken(uint16_t control_address, int mode) {
  return with_backend([&](auto& port) { return taken(port, control_address, mode); });
}

int out_data(uint8_t data) {
  buffer[0] = data;
  return out32kx(buffer, 1, port_adr2, com_mode) != 0;
}

}  // namespace nelvo
