// Everything the cable carries above the lines, written once for the PC,
// the unit and an observer of the cable: the two headers, the handshake
// patterns, and the fields. A length is 4 bytes, low byte first; a name
// field is 11 bytes, an 8-byte name and a 3-byte extension padded with
// spaces; a file record is a length and a name field.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace nelvo::fields {

// The upload header: "KX7R" and 0x00, in every upload.
constexpr uint8_t upload_header[5] = {'K', 'X', '7', 'R', 0x00};
// The download header.
constexpr uint8_t download_header[4] = {'K', 'X', '7', 'W'};
// The part of either that says the direction.
constexpr int header_size = 4;

// The two handshake patterns of each link mode, in the order they go out.
constexpr uint8_t old_mode_patterns[2] = {0xAA, 0x55};
constexpr uint8_t new_mode_patterns[2] = {0xA5, 0x5A};

constexpr int length_size = 4;
constexpr int name_part_size = 8;
constexpr int ext_part_size = 3;
constexpr int name_size = name_part_size + ext_part_size;
constexpr int record_size = length_size + name_size;  // a file record: length, then name

constexpr int32_t le32(const uint8_t* b) {
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

inline void put_le32(uint8_t* b, uint32_t n) {
  for (int i = 0; i < length_size; ++i) b[i] = uint8_t(n >> (8 * i));
}

// One part of a name field: its bytes that are neither space nor zero,
// into to (size + 1 bytes), wherever they stand.
inline void take_name_part(const uint8_t* bytes, int size, char* to) {
  int length = 0;
  for (int i = 0; i < size; ++i)
    if (bytes[i] != ' ' && bytes[i] != 0) to[length++] = char(bytes[i]);
  to[length] = 0;
}

// A file record taken apart: the length (negative when byte 3 has its top
// bit set), the name and the extension without a dot.
struct record {
  int32_t length;
  char name[name_part_size + 1];
  char ext[ext_part_size + 1];
};

inline record record_of(const uint8_t* bytes) {
  record r;
  r.length = le32(bytes);
  take_name_part(bytes + length_size, name_part_size, r.name);
  take_name_part(bytes + length_size + name_part_size, ext_part_size, r.ext);
  return r;
}

// The name of a name field: NAME, or NAME.EXT with an extension.
inline std::string name_of(const uint8_t* field) {
  char name[name_part_size + 1], ext[ext_part_size + 1];
  take_name_part(field, name_part_size, name);
  take_name_part(field + name_part_size, ext_part_size, ext);
  return ext[0] ? std::string(name) + "." + ext : std::string(name);
}

}  // namespace nelvo::fields
