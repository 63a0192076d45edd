/*
 * Formats trace records into buffers the caller supplies and parses them back from text. The three
 * writers move a pointer along and return the end, so lines can be laid one after another without
 * allocation. The two parsers accept a line only when it matches to its last byte; read_line
 * yields lines in the form they expect, bounded in length and without the newline.
 */
#include "platform/trace_line.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "text/numbers.h"

namespace nelvo {

char* put_trace_line(char* at, const trace_access& access) {
  char* end = at + longest_trace_line;
  *at++ = access.kind;
  *at++ = ' ';
  at = text::put_digits(at, end, access.address, 16);
  *at++ = ' ';
  at = text::put_digits(at, end, access.value, 16, 2);
  // A single access carries no count; parse_trace_line takes a missing one as 1.
  if (access.count > 1) {
    at = text::put(at, end, " *");
    at = text::put_digits(at, end, access.count);
  }
  *at++ = '\n';
  return at;
}

char* put_trace_note(char* at, const char* prefix, const char* text, size_t length) {
  constexpr char cut[] = " [...]";
  // The 3 covers "# " and the newline. With an empty prefix 1021 text bytes fit; a longer text
  // keeps 1015 and the six-byte mark, which fills the 1024 exactly.
  const size_t before = std::strlen(prefix), most = longest_note_line - 3 - before;
  const bool too_long = length > most;
  if (too_long) length = most - (sizeof cut - 1);
  *at++ = '#';
  *at++ = ' ';
  at = static_cast<char*>(std::memcpy(at, prefix, before)) + before;
  for (size_t i = 0; i < length; ++i) *at++ = text[i] == '\n' ? ' ' : text[i];
  if (too_long) at = static_cast<char*>(std::memcpy(at, cut, sizeof cut - 1)) + sizeof cut - 1;
  *at++ = '\n';
  return at;
}

char* put_trace_time(char* at, uint64_t ns) {
  char* end = at + longest_time_line;
  at = text::put(at, end, "# at ");
  at = text::put_digits(at, end, ns / 1000000000);
  at = text::put(at, end, ".");
  // Padded to nine digits, as the parser demands: 123456 ns gives 000123456 after the point.
  at = text::put_digits(at, end, ns % 1000000000, 10, 9);
  at = text::put(at, end, " s\n");
  return at;
}

bool parse_trace_time(const std::string& line, uint64_t& ns) {
  const char* p = line.c_str();
  if (line.rfind("# at ", 0) != 0) return false;
  p += 5;
  uint64_t seconds = 0, fraction = 0;
  int digits = 0;
  // Eleven digits hold the largest number of seconds, 18446744073; a twelfth ends the loop and
  // then fails the test for the point.
  for (; std::isdigit((unsigned char)*p) && digits < 11; ++p, ++digits) seconds = seconds * 10 + uint64_t(*p - '0');
  if (digits == 0 || *p++ != '.') return false;
  for (digits = 0; std::isdigit((unsigned char)*p); ++p, ++digits) fraction = fraction * 10 + uint64_t(*p - '0');
  // The view runs to the string's real size, so a NUL inside the line is refused too.
  if (digits != 9 || std::string_view(p, size_t(line.c_str() + line.size() - p)) != " s") return false;
  ns = seconds * 1000000000 + fraction;
  return true;
}

namespace {

// At least one hexadecimal digit, at most `most`; false otherwise.
bool hex_field(const char*& p, int most, unsigned& value) {
  value = 0;
  int digits = 0;
  for (; std::isxdigit((unsigned char)*p); ++p, ++digits) {
    if (digits == most) return false;
    // Setting bit 0x20 turns upper case into lower: 'C' and 'c' both give 12.
    value = value * 16 + unsigned(std::isdigit((unsigned char)*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
  }
  return digits > 0;
}

}  // namespace

bool parse_trace_line(const std::string& line, trace_access& access) {
  const char* p = line.c_str();
  char kind = *p;
  unsigned address = 0, value = 0;
  if ((kind != 'r' && kind != 'w') || p[1] != ' ') return false;
  p += 2;
  if (!hex_field(p, 4, address) || *p++ != ' ') return false;
  const char* value_at = p;
  if (!hex_field(p, 2, value) || p - value_at != 2) return false;
  uint64_t count = 1;
  if (kind == 'r' && p[0] == ' ' && p[1] == '*') {
    p += 2;
    if (!std::isdigit((unsigned char)*p)) return false;
    count = 0;
    for (; std::isdigit((unsigned char)*p); ++p) {
      const uint64_t digit = uint64_t(*p - '0');
      // Tested before the multiplication, so that count cannot wrap: 18446744073709551615 passes,
      // one more is refused.
      if (count > (UINT64_MAX - digit) / 10) return false;
      count = count * 10 + digit;
    }
  }
  // The line's end, not a NUL inside it.
  if (p != line.c_str() + line.size() || count == 0) return false;
  access = {kind, uint16_t(address), uint8_t(value), count};
  return true;
}

line_got read_line(std::istream& in, std::string& line, size_t most) {
  line.resize(most + 1);
  in.getline(line.data(), std::streamsize(most + 1));
  const auto got = size_t(in.gcount());
  // With most at 4, "abcd" and its newline are read whole (gcount 5, no failure), while "abcde"
  // fails with gcount 4.
  if (in.fail() && !in.eof() && got == most) {
    // Filled without its newline: the rest of it goes unread into memory.
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    line.clear();
    return line_got::too_long;
  }
  if (got == 0 && in.fail()) return line.clear(), line_got::end;
  const bool newline = !in.eof();
  // gcount includes the newline that getline took out but did not store.
  line.resize(newline ? got - 1 : got);
  if (in.fail() && in.eof()) in.clear(std::ios::eofbit);  // a last line without its newline: read
  return line_got::line;
}

}  // namespace nelvo
