// The lines of a register trace, as nelvo writes them and nelvo-trace reads
// them: "w 37a 04" a write, "r 379 7f" a read, "r 37a c4 *8192" a run of
// equal reads (address and value in hexadecimal, the count in decimal).
// A line "# text" between them is a note that names no access.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nelvo {

struct trace_access {
  char kind;         // 'r' or 'w'
  uint16_t address;
  uint8_t value;
  uint64_t count;    // reads in a folded run; 1 for a write
};

// The longest line, its newline included: "r ffff ff *18446744073709551615\n".
constexpr size_t longest_trace_line = 32;

// Writes the line of access, newline included, at at (room for
// longest_trace_line bytes); returns its end. Without allocation or stdio:
// a signal handler writes one too.
char* put_trace_line(char* at, const trace_access& access);

// Parses one line ("w 37a 04", "r 379 7f *12"); false for a line that is no
// access.
bool parse_trace_line(const std::string& line, trace_access& access);

}  // namespace nelvo
