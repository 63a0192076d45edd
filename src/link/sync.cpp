#include "link/sync.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "lines/fields.h"
#include "lines/registers.h"
#include "link/poll.h"
#include "link/wait_failure.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/backend.h"
#include "port/io.h"
#include "port/port.h"

namespace nelvo {

char com_mode;
int action_flag;

namespace {

// The five waits of a handshake on its line, sharing one budget: the line
// at rest, then for each pattern the answer to its pulse and rest again.
// late: when a wait runs out, its line is polled that many reads more, to
// tell a slow unit (a check of the cable; 0 for the connect-wait loop).
bool handshake_answered(uint16_t line_address, uint8_t line_bit, uint8_t rest,
                        const uint8_t (&patterns)[2], long late) {
  last_handshake = {};
  return with_backend([&](auto& port) {
    const uint8_t answer = rest ^ line_bit;
    long budget = sync_budget;
    // A wait of the attempt; each one met, and the reads so far, are noted.
    auto met = [&](uint8_t want) {
      const bool shown = poll_until(port, line_address, line_bit, want, budget);
      last_handshake = {last_handshake.waits_met + shown, sync_budget - budget, -1};
      if (!shown && late > 0) {
        trace_note("check's own: reads on past the handshake's budget, to tell a slow unit");
        if (long more = late; poll_until(port, line_address, line_bit, want, more))
          last_handshake.late = late - more + 1;  // the read that showed it counted
        trace_note("check's own ends");
      }
      return shown;
    };
    if (!met(rest)) return false;
    for (uint8_t pattern : patterns) {
      port.write(port_adr, pattern);
      port.write(port_adr2, control_pulse);
      if (!met(answer)) return false;
      port.write(port_adr2, control_idle);
      if (!met(rest)) return false;
    }
    return true;
  });
}

// The line of each mode's handshake: its register, its bit, the bit at rest.
// Old mode: select-in (control bit 3) reads 0 at rest, 1 as the answer.
// New mode: error (status bit 3) reads 1 at rest, 0 as the answer.
struct handshake_line {
  uint16_t address;
  uint8_t bit;
  uint8_t rest;
};
handshake_line line_of(int mode) {
  return mode ? handshake_line{port_adr1, status_error, status_error} : handshake_line{port_adr2, control_selectin, 0};
}

bool mode_answered(int mode, long late = 0) {
  const handshake_line l = line_of(mode);
  return handshake_answered(l.address, l.bit, l.rest, mode ? fields::new_mode_patterns : fields::old_mode_patterns,
                            late);
}

int handshake_failed(char mode_after_failure) {
  lines_at_rest();
  com_mode = mode_after_failure;
  return -1;
}

}  // namespace

int sync_header() {
  outportb(port_adr2, control_idle);
  return com_mode ? sync_header_new() : sync_header_old();
}

handshake_record last_handshake;

void lines_at_rest() {
  outportb(port_adr2, control_idle);
  outportb(port_adr, data_taken);
}

handshake_wait handshake_wait_of(int mode, int wait) {
  const uint8_t(&patterns)[2] = mode ? fields::new_mode_patterns : fields::old_mode_patterns;
  // Either mode's line is high at rest, and pulled low as the answer.
  return {mode ? &lines::nError : &lines::nSelectIn, wait % 2 == 0, wait == 0 ? -1 : patterns[(wait - 1) / 2]};
}

int sync_header_old() {
  if (mode_answered(0)) return 0;
  return handshake_failed(1);
}

int sync_header_new() {
  if (mode_answered(1)) return 0;
  return handshake_failed(0);
}

int probe_handshake(int mode, long late) {
  outportb(port_adr2, control_idle);
  if (mode_answered(mode, late)) {
    com_mode = char(mode);  // as an attempt in that mode that succeeds leaves it
    return 0;
  }
  outportb(port_adr2, control_idle);
  // A slow unit answers the pulse's end too: the data lines move after it.
  if (last_handshake.late >= 0) {
    const handshake_line l = line_of(mode);
    long budget = late;
    trace_note("check's own: reads on for the slow unit's rest");
    with_backend([&](auto& port) { return poll_until(port, l.address, l.bit, l.rest, budget); });
    trace_note("check's own ends");
  }
  outportb(port_adr, data_taken);
  return -1;
}

// Whether the unit has taken the last byte sent, by one test of its answer
// line against the strobe state; strobe: the strobe bit it read first.
static bool last_byte_taken(bool& strobe) {
  if (com_mode) {
    // New mode: select unlike the strobe state.
    strobe = inportb(port_adr2) & control_strobe;
    bool select = inportb(port_adr1) & status_select;
    return strobe != select;
  }
  // Old mode: auto-feed equal to the strobe state, read once for both at 1
  // and once more for both at 0.
  const uint8_t both = control_strobe | control_autofeed;
  const uint8_t first = inportb(port_adr2) & both;
  strobe = first & control_strobe;
  return first == both || (inportb(port_adr2) & both) == 0;
}

long sync_passes_missed = 0;

int check_sync() {
  bool strobe = false;
  long pass = 1;
  for (; !last_byte_taken(strobe); ++pass)
    if (pass == sync_budget) {
      // The answer line never went to the level of the last strobe change.
      if (com_mode)
        wait_ran_out(step::byte_answered, lines::Select, strobe ? 0 : status_select, sync_budget, true);
      else
        wait_ran_out(step::byte_answered, lines::nAutoFd, strobe ? control_autofeed : 0, sync_budget, true);
      return -1;
    }
  sync_passes_missed = pass - 1;
  outportb(port_adr, data_taken);
  long budget = sync_budget;
  return with_backend([&](auto& port) {
    if (poll_until(port, port_adr1, status_busy, 0, budget)) return 0;
    // The unit sees the PC at rest: busy high.
    wait_ran_out(step::pc_at_rest, lines::Busy, 0, sync_budget);
    return -1;
  });
}

void flip_action() {
  static const char spinner[5] = {'|', '/', '-', '|', '\\'};
  action_flag = (action_flag + 1) % 5;  // only the place in the cycle counts
  const char step[3] = {spinner[action_flag], '\b', 0};
  con_progress(step);
}

namespace {
double wait_limit = 0;
const attempt_pacer* pacer = nullptr;
}  // namespace

void set_wait_limit(double seconds) { wait_limit = seconds; }
void set_attempt_pacer(const attempt_pacer* p) { pacer = p; }

// The limit has passed: no unit answered in either mode.
[[noreturn]] static void give_up_waiting() {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", wait_limit);
  host_failure("no unit answered at " + port_name() + " in " + limit +
               " s, in old mode or new mode; check the cable and that the unit is on" + link_way_out());
}

// Esc in the wait ends the program.
[[noreturn]] static void ended_by_esc() { host_failure("ended by Esc in the wait for the unit at " + port_name()); }

void connect_wait(bool echo) {
  expect_keys();  // a key pressed during the first attempt is a key too
  const double until = wait_limit > 0 ? clock_seconds() + wait_limit : 0;
  for (;;) {
    if (pacer) pacer->begins();
    if (sync_header() == 0) break;
    if (until > 0 && clock_seconds() >= until) give_up_waiting();
    if (key_waiting()) {
      // The Esc that ends the program is not echoed: on a terminal it
      // would begin an escape sequence.
      int key = read_key();
      if (key == key_esc) ended_by_esc();
      if (echo) echo_key(key);
    }
    flip_action();
    if (!pacer) continue;
    double rest = pacer->failed();
    if (until > 0) rest = std::min(rest, until - clock_seconds());
    if (rest > 0) rest_until_key(rest);
    if (until > 0 && clock_seconds() >= until) give_up_waiting();
  }
}

void reset_sync_state() {
  com_mode = 0;
  action_flag = 0;
  wait_limit = 0;
  pacer = nullptr;
}

}  // namespace nelvo
