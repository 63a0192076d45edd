// A register trace as a Value Change Dump of the port's 17 lines at their
// electrical levels, named as on the connector, one register access a time
// step of 1 microsecond: what PulseView, GTKWave or sigrok-cli read. With
// vectors, the data lines also as one byte and the nibble lines as one
// nibble (libsigrok 0.5, as Debian 12 has it, stops reading a dump at the
// first vector value: dump the lines alone for it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

namespace nelvo {

// Where the dump ends: its last time, in nanoseconds of true time when
// timed, else in accesses (microseconds).
struct dump_end {
  uint64_t time = 0;
  bool timed = false;
};

// Returns 0, or the number of the first line that is no access; end, when
// given, learns where the dump ends.
size_t trace_to_vcd(std::istream& in, std::ostream& out, uint16_t base = 0, bool vectors = true,
                    dump_end* end = nullptr);

}  // namespace nelvo
