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

// A name field from the two parts of a name: each part's characters up to
// its first zero, padded with spaces.
inline void put_name_field(uint8_t* field, const char* name, const char* ext) {
  auto put = [](uint8_t* to, const char* part, int size) {
    bool ended = false;
    for (int i = 0; i < size; ++i) {
      ended = ended || part[i] == 0;
      to[i] = ended ? ' ' : uint8_t(part[i]);
    }
  };
  put(field, name, name_part_size);
  put(field + name_part_size, ext, ext_part_size);
}

// The name field of a name as it stands in a directory, NAME or NAME.EXT,
// upper-cased; false when it is no 8.3 name (a part longer than its room,
// more than one dot).
inline bool name_field_of(const std::string& name, uint8_t* field) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.size() > size_t(name_part_size) || ext.size() > size_t(ext_part_size) ||
      ext.find('.') != std::string::npos)
    return false;
  auto upper = [](std::string part) {
    for (char& c : part)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return part;
  };
  put_name_field(field, upper(base).c_str(), upper(ext).c_str());
  return true;
}

// A request's name field as a search compares it: '*' stands for '?' up to
// the end of its part.
inline void spread_stars(uint8_t* field) {
  for (int part = 0, end = name_part_size; part < name_size; part = end, end = name_size) {
    bool star = false;
    for (int i = part; i < end; ++i) {
      star = star || field[i] == '*';
      if (star) field[i] = '?';
    }
  }
}

// Whether the name field of a file answers a search: '?' takes any byte.
inline bool answers(const uint8_t* search, const uint8_t* field) {
  for (int i = 0; i < name_size; ++i)
    if (search[i] != '?' && search[i] != field[i]) return false;
  return true;
}

// The name of a name field: NAME, or NAME.EXT with an extension.
inline std::string name_of(const uint8_t* field) {
  char name[name_part_size + 1], ext[ext_part_size + 1];
  take_name_part(field, name_part_size, name);
  take_name_part(field + name_part_size, ext_part_size, ext);
  return ext[0] ? std::string(name) + "." + ext : std::string(name);
}

}  // namespace nelvo::fields
