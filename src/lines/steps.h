// The steps of a byte on the cable, each a move of one side that the other
// waits to see; the PC's waits, the unit's states and the trace decoder's
// words name them so.
//   From the PC: the PC shows the byte (the data lines, then a strobe
//   change); the unit answers it (its answer line at the strobe's level).
//   From the unit: the PC rests (data line 7 low, after check_sync), then
//   shows it is ready (D7 high); the unit shows the low nibble (busy low);
//   the PC takes it (D7 low); the unit shows the high nibble (busy high);
//   the PC takes it (D7 high, ready for the next byte).
#pragma once

namespace nelvo {

enum class step {
  byte_shown,
  byte_answered,
  pc_at_rest,
  pc_ready,
  low_nibble_shown,
  low_nibble_taken,
  high_nibble_shown,
  high_nibble_taken,
};

constexpr const char* step_name(step s) {
  switch (s) {
    case step::byte_shown: return "byte shown";
    case step::byte_answered: return "byte answered";
    case step::pc_at_rest: return "PC at rest";
    case step::pc_ready: return "PC ready";
    case step::low_nibble_shown: return "low nibble shown";
    case step::low_nibble_taken: return "low nibble taken";
    case step::high_nibble_shown: return "high nibble shown";
    case step::high_nibble_taken: return "high nibble taken";
  }
  return "";
}

}  // namespace nelvo
