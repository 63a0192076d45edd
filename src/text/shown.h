// Text that came from outside (a name the unit sent, a path or an option
// the user gave) as it may safely reach a terminal.
#pragma once
#include <cctype>
#include <cstring>
#include <string>

namespace nelvo::text {

// Every control byte and every byte above 0x7E as \xHH.
inline std::string shown(const char* text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p >= 0x20 && *p <= 0x7E)
      out += char(*p);
    else
      out += {'\\', 'x', digits[*p >> 4], digits[*p & 0x0F]};
  }
  return out;
}

inline std::string shown(const std::string& text) { return shown(text.c_str()); }

// A word of a command line to copy into a shell: as it stands when it
// holds nothing a shell reads apart, else in single quotes; shown.
inline std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (unsigned char c : word) plain = plain && (std::isalnum(c) || std::strchr("%+,-./:=@_", c));
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return shown(quoted + "'");
}

}  // namespace nelvo::text
