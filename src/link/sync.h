// Finding the unit: the handshake of each link mode, the connect-wait loop,
// the spinner, and the switch of the link from sending to receiving.
#pragma once
#include "lines/budgets.h"
#include "lines/lines.h"

namespace nelvo {

extern char com_mode;    // 0 old mode, 1 new mode: the mode of the next attempt
extern int action_flag;  // spinner steps shown so far

int sync_header();
int sync_header_old();
int sync_header_new();
int check_sync();
// The passes the last check_sync's outer wait missed before the last byte
// was taken: how near the unit came to its budget (--check tells it).
extern long sync_passes_missed;
void flip_action();

// Handshake attempts until one succeeds, a spinner step after each failure;
// Esc ends the process with status 255. echo: keys are echoed (upload).
void connect_wait(bool echo);

// A limit to each connect-wait loop, in seconds, looked at after each
// failed attempt and after the rest that follows it, which ends at the
// limit; when it has passed the process ends with status 255 and a line
// on standard error. 0: no limit.
void set_wait_limit(double seconds);

// Told of each handshake attempt of the connect-wait loop as it begins and
// once it has failed, so that the host paces the attempts: failed gives
// the seconds to rest before the next one (a key ends the rest). None by
// default: tests and fuzzers run them back to back.
struct attempt_pacer {
  void (*begins)();
  double (*failed)();
};
void set_attempt_pacer(const attempt_pacer* pacer);

// How the last handshake attempt went: the waits it met, in their order
// (the line at rest, the answer to the first pattern, at rest again, the
// answer to the second, at rest: 5 when answered), and the reads it made.
struct handshake_record {
  int waits_met = 0;
  long reads = 0;
  long late = -1;  // reads after the budget until the wait that ran out was met, the one that met it counted; -1: not
};
extern handshake_record last_handshake;

// What wait number `wait` (0 to 4) of a handshake in mode waits for: the
// line, its level, and the pattern it answers (-1: none, the line at rest
// before the first).
struct handshake_wait {
  const lines::line* on;
  bool high;
  int pattern;
};
handshake_wait handshake_wait_of(int mode, int wait);

// Every line the PC drives back at rest: control idle, the data lines low.
void lines_at_rest();

// One handshake attempt in mode (0 old, 1 new), as sync_header makes it,
// for a check of the cable: a wait that runs out polls its line up to late
// reads more, to tell a slow unit (last_handshake.late). 0 when the unit
// answered, and com_mode is then mode, as after an attempt that succeeds;
// -1 when not, com_mode as it was.
int probe_handshake(int mode, long late);

void reset_sync_state();

}  // namespace nelvo
