// How long the PC waits for the unit, in reads of the status register, and
// the most bytes a block carries: limits that the PC keeps and that an
// observer of the cable judges it by.
#pragma once

namespace nelvo {

constexpr long sync_budget = 0x2000;       // missed reads of a handshake or check_sync wait
constexpr long byte_budget = 20L * 65536;  // reads per byte, sent or received
constexpr int buffer_size = 32768;         // bytes of a block, and of the one data buffer

}  // namespace nelvo
