// The program as after its start-up, on one port at base reached through
// the backend in force: every module's state from zero, port 1 chosen and
// put idle.
#pragma once
#include <cstdint>

#include "link/sync.h"
#include "port/port.h"
#include "transfer/files.h"

namespace nelvo::test {

inline void start_on_port(uint16_t base) {
  reset_port_state();
  reset_sync_state();
  reset_transfer_state();
  port[0] = base;
  max_port = sel_port = 1;
  init_port();
}

}  // namespace nelvo::test
