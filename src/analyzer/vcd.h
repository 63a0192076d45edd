// A register trace as a Value Change Dump of the port's 17 lines at their
// electrical levels, named as on the connector, one register access a time
// step of 1 microsecond: what PulseView, GTKWave or sigrok-cli read. With
// vectors, the data lines also as one byte and the nibble lines as one
// nibble (libsigrok 0.5, as Debian 12 has it, stops reading a dump at the
// first vector value: dump the lines alone for it).
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "lines/lines.h"

namespace nelvo {

// The unit's lines (by their place in lines::all) that some read of the
// trace shows: a line no read shows has no level the trace tells.
using lines_read = std::bitset<17>;
lines_read unit_lines_read(std::istream& in, uint16_t base = 0);

// Where the dump ends: its last time, in nanoseconds of true time when
// timed, else in accesses (microseconds); and which of the unit's lines
// its trace reads.
struct dump_end {
  uint64_t time = 0;
  bool timed = false;
  lines_read read = lines_read().set();
};

// A line's name in the dump: as on the connector, or NAME_not_read.
std::string dumped_name(const lines::line& l, const lines_read& read);

// Returns 0, or the number of the first line that is no access; end, when
// given, learns where the dump ends. A line of the unit's is unknown ('x')
// until a read shows it; read: the unit's lines the whole trace reads
// (unit_lines_read): one it never reads is named NAME_not_read, as viewers
// draw an unknown as low.
size_t trace_to_vcd(std::istream& in, std::ostream& out, uint16_t base = 0, bool vectors = true,
                    dump_end* end = nullptr, const lines_read* read = nullptr);

}  // namespace nelvo
