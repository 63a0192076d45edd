// Receiving: each byte as two nibbles on status bits 3-6, low nibble first,
// busy as the unit's strobe and data bit 7 as the PC's acknowledge. Its
// waits are the steps of lines/steps.h, named so where they stand.
#pragma once
#include <cstdint>

namespace nelvo {

// Returns 0 when all count bytes arrived, else the bytes not yet stored.
int in32k(uint8_t* destination, int count, uint16_t data_address);

// Told of every receive before it is made, for a test harness that checks
// where the program receives into; none by default.
extern void (*receive_watch)(const uint8_t* destination, int count);

}  // namespace nelvo
