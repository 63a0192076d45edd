// The lines of a register trace, as nelvo writes them and nelvo-trace reads
// them: "w 37a 04" a write, "r 379 7f" a read, "r 37a c4 *8192" a run of
// equal reads (address and value in hexadecimal, the count in decimal).
// A line "# text" between them is a note that names no access. With
// --trace-time each access line is followed by the note of the monotonic
// time at its end, counted from the trace's start: "# at 0.000123456 s"
// (a reader that knows no time still reads the trace, the time as notes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace nelvo {

struct trace_access {
  char kind;         // 'r' or 'w'
  uint16_t address;
  uint8_t value;
  uint64_t count;    // reads in a folded run; 1 for a write
};

// A count of accesses plus more, held at the most a count can be: a trace
// may hold runs of any length.
constexpr uint64_t saturated_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The longest line, its newline included: "r ffff ff *18446744073709551615\n".
constexpr size_t longest_trace_line = 32;

// Writes the line of access, newline included, at at (room for
// longest_trace_line bytes); returns its end. Without allocation or stdio:
// a signal handler writes one too.
char* put_trace_line(char* at, const trace_access& access);

// Parses one line ("w 37a 04", "r 379 7f *12"); false for a line that is no
// access.
bool parse_trace_line(const std::string& line, trace_access& access);

// The longest note, "# " and its newline included: a longer text is cut,
// marked " [...]".
constexpr size_t longest_note_line = 1024;

// Writes the note "# ", prefix, the text (length bytes) and a newline at at
// (room for longest_note_line bytes); returns its end. A newline in the
// text, which would end the note, is written as a space. No allocation, no
// stdio.
char* put_trace_note(char* at, const char* prefix, const char* text, size_t length);

// The longest time note, its newline included: "# at 18446744073.709551615 s\n".
constexpr size_t longest_time_line = 32;

// Writes the time note of ns nanoseconds at at (room for longest_time_line
// bytes); returns its end. No allocation, no stdio.
char* put_trace_time(char* at, uint64_t ns);

// Parses a time note; false for any other line.
bool parse_trace_time(const std::string& line, uint64_t& ns);

// One line of input into line, its newline left out, of at most most
// bytes: a longer one (no line of a trace is) is read to its end and told
// too_long, its bytes not kept, so that no line grows a reader's memory.
enum class line_got { line, too_long, end };
line_got read_line(std::istream& in, std::string& line, size_t most = longest_note_line - 1);

}  // namespace nelvo
