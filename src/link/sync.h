// Finding the unit: the handshake of each link mode, the connect-wait loop,
// the spinner, and the switch of the link from sending to receiving.
#pragma once

namespace nelvo {

extern char com_mode;    // 0 old mode, 1 new mode: the mode of the next attempt
extern int action_flag;  // spinner steps shown so far

constexpr long sync_budget = 0x2000;  // missed reads

int sync_header();
int sync_header_old();
int sync_header_new();
int check_sync();
void flip_action();

// Handshake attempts until one succeeds, a spinner step after each failure;
// Esc ends the process with status 255. echo: keys are echoed (upload).
void connect_wait(bool echo);

void reset_sync_state();

}  // namespace nelvo
