// A count as a person reads it: its thousands apart (1,310,720).
#pragma once
#include <string>

namespace nelvo::text {

inline std::string grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

// A count and its noun, one or many: "1 read", "8,192 reads".
inline std::string counted(long long value, const char* one, const char* many) {
  return grouped(value) + " " + (value == 1 ? one : many);
}

}  // namespace nelvo::text
