// What the bytes on the cable hold, as the unit and an observer of the
// cable read them: a length is 4 bytes, low byte first; a name field is 11
// bytes, an 8-byte name and a 3-byte extension, padded with spaces.
#pragma once
#include <cstdint>
#include <string>

namespace nelvo::fields {

constexpr int length_size = 4;
constexpr int name_size = 11;
constexpr int record_size = length_size + name_size;  // a file record: length, then name

constexpr int32_t le32(const uint8_t* b) {
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// One part of a name field: its bytes that are neither space nor zero.
inline std::string name_part(const uint8_t* bytes, int size) {
  std::string text;
  for (int i = 0; i < size; ++i)
    if (bytes[i] != ' ' && bytes[i] != 0) text += char(bytes[i]);
  return text;
}

// The name of a name field: NAME, or NAME.EXT with an extension.
inline std::string name_of(const uint8_t* field) {
  std::string name = name_part(field, 8), ext = name_part(field + 8, 3);
  return ext.empty() ? name : name + "." + ext;
}

// A text from the cable as it may safely reach a terminal: every control
// byte and every byte above 0x7E as \xHH.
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

}  // namespace nelvo::fields
