#include "link/out32kx.h"

#include "link/poll.h"
#include "link/sync.h"
#include "port/port.h"
#include "port/registers.h"

namespace nelvo {

uint8_t buffer[buffer_size];

namespace {

// One instance for each kind of backend, each a function of its own.
template <class backend>
[[gnu::noinline]] int send(backend& port, const uint8_t* source, int count,
                           uint16_t control_address, int mode) {
  const uint16_t data_address = control_address - 2;
  // The answer line and the level that shows the last strobe change taken:
  // old mode, auto-feed equal to the strobe state; new mode, select unlike it.
  const uint16_t answer_address = mode ? control_address - 1 : control_address;
  const uint8_t answer_bit = mode ? status_select : control_autofeed;
  // By strobe state: the level of the answer line once it has been taken.
  const uint8_t taken[2] = {uint8_t(mode ? answer_bit : 0), uint8_t(mode ? 0 : answer_bit)};
  uint8_t strobe = port.read(control_address) & control_strobe;
  for (int i = 0; i < count; ++i) {
    long budget = byte_budget;
    if (!poll_until(port, answer_address, answer_bit, taken[strobe], budget)) return count - i;
    port.write(data_address, source[i]);
    port.write(control_address, strobe ? control_idle : control_idle_strobe);
    strobe ^= control_strobe;
  }
  return 0;
}

}  // namespace

int out32kx(const uint8_t* source, int count, uint16_t control_address, int mode) {
  return with_backend(
      [&](auto& port) { return send(port, source, count, control_address, mode); });
}

int out_data(uint8_t data) {
  buffer[0] = data;
  return out32kx(buffer, 1, port_adr2, com_mode) != 0;
}

}  // namespace nelvo
