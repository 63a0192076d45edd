// Sending: each byte on the data lines, one strobe change per byte, the
// unit's answer on auto-feed (old mode) or select (new mode). Its waits
// are the steps of lines/steps.h, named so where they stand.
#pragma once
#include <cstdint>

#include "lines/budgets.h"
#include "link/buffer.h"

namespace nelvo {

// The most reads that the waits of one byte missed, over every byte moved
// since it was last set to 0: how near the unit's answers came to the
// budget (--verbose tells it).
extern long slowest_answer;

// Returns 0 when all count bytes went out, else the bytes not sent.
int out32kx(const uint8_t* source, int count, uint16_t control_address, int mode);

// Waits, with the budget of a byte, for the answer to the last byte sent;
// reads only. 0 when it shows, 1 when not.
int out_taken(uint16_t control_address, int mode);

// Sends one byte from buffer byte 0; 0 when sent, 1 when not.
int out_data(uint8_t data);

}  // namespace nelvo
