// Text and numbers put into a line being made, without allocation or
// stdio, so that a signal handler may make the line too. Each writes at
// `at`, never at or past `end`, and returns the new end of the text.
#pragma once
#include <cstdint>

namespace nelvo::text {

inline char* put(char* at, char* end, const char* text) {
  while (*text && at < end) *at++ = *text++;
  return at;
}

// value in base 10 or 16 (lower-case digits), with at least least_digits
// digits (leading zeros).
inline char* put_digits(char* at, char* end, uint64_t value, unsigned base = 10, int least_digits = 1) {
  char digits[24];
  int n = 0;
  do digits[n++] = "0123456789abcdef"[value % base];
  while ((value /= base) != 0 || (n < least_digits && n < int(sizeof digits)));
  while (n > 0 && at < end) *at++ = digits[--n];
  return at;
}

inline char* put_number(char* at, char* end, long long value, int least_digits = 1) {
  if (value < 0 && at < end) *at++ = '-';
  return put_digits(at, end, value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value, 10,
                    least_digits);
}

// A count with its thousands apart: 1,310,720.
inline char* put_grouped(char* at, char* end, long long value) {
  if (value < 0 && at < end) *at++ = '-';
  unsigned long long v = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
  unsigned long long scale = 1;
  while (v / scale >= 1000) scale *= 1000;
  at = put_digits(at, end, v / scale);
  for (scale /= 1000; scale > 0; scale /= 1000) {
    at = put(at, end, ",");
    at = put_digits(at, end, v / scale % 1000, 10, 3);
  }
  return at;
}

}  // namespace nelvo::text
