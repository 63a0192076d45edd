// The three registers of a printer port: every bit the link tests and every
// value the PC writes, for the PC, the unit and an observer of the cable.
#pragma once
#include <cstdint>

#include "lines/lines.h"

namespace nelvo {

// Status register (base + 1), driven by the unit.
constexpr uint8_t status_error = lines::nError.bit;     // new mode: handshake line; nibble bit 0/4
constexpr uint8_t status_select = lines::Select.bit;    // new mode: answer line; nibble bit 1/5
constexpr uint8_t status_busy = lines::Busy.bit;        // busy, inverted: the unit's strobe when sending

// Control register (base + 2).
constexpr uint8_t control_strobe = lines::nStrobe.bit;      // strobe, inverted: the strobe state
constexpr uint8_t control_autofeed = lines::nAutoFd.bit;    // auto-feed, inverted: old-mode answer line
constexpr uint8_t control_init = lines::nInit.bit;          // init: 1 idle, 0 the handshake pulse
constexpr uint8_t control_selectin = lines::nSelectIn.bit;  // select-in, inverted: old-mode handshake line

// Values written.
constexpr uint8_t control_idle = 0x04;           // strobe bit 0, init high
constexpr uint8_t control_idle_strobe = 0x05;    // strobe bit 1, init high
constexpr uint8_t control_pulse = 0x00;          // init low: the handshake pulse
constexpr uint8_t data_ready = lines::D7.bit;    // PC ready for a byte; high nibble taken
constexpr uint8_t data_taken = 0x00;             // low nibble taken; all lines low

}  // namespace nelvo
