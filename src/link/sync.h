// Finding the unit: the handshake of each link mode, the connect-wait loop,
// the spinner, and the switch of the link from sending to receiving.
#pragma once
#include "lines/budgets.h"

namespace nelvo {

extern char com_mode;    // 0 old mode, 1 new mode: the mode of the next attempt
extern int action_flag;  // spinner steps shown so far

int sync_header();
int sync_header_old();
int sync_header_new();
int check_sync();
void flip_action();

// Handshake attempts until one succeeds, a spinner step after each failure;
// Esc ends the process with status 255. echo: keys are echoed (upload).
void connect_wait(bool echo);

// A limit to each connect-wait loop, in seconds, looked at between two
// attempts; when it has passed the process ends with status 255 and a line
// on standard error. 0: no limit.
void set_wait_limit(double seconds);

// Told of each handshake attempt of the connect-wait loop as it begins and
// once it has failed, so that the host paces the attempts; none by default
// (tests and fuzzers run them back to back).
struct attempt_pacer {
  void (*begins)();
  void (*failed)();
};
void set_attempt_pacer(const attempt_pacer* pacer);

void reset_sync_state();

}  // namespace nelvo
