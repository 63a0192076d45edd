#include "transfer/headers.h"

#include <cstring>

#include "link/out32kx.h"
#include "link/sync.h"
#include "port/port.h"
#include "transfer/files.h"

namespace nelvo {

int send_write_header() {
  std::memcpy(buffer, "KX7R", 4);
  buffer[4] = 0x00;
  return out32kx(buffer, 5, port_adr2, com_mode);
}

int send_read_header() {
  std::memcpy(buffer, "KX7W", 4);
  return out32kx(buffer, 4, port_adr2, com_mode);
}

int out_file_len() {
  for (int shift = 0; shift < 32; shift += 8)
    if (out_data(uint8_t(uint32_t(file_len) >> shift)) != 0) return -1;
  return 0;
}

// Sends size characters of part, spaces from its first zero on.
static int out_name_part(const char* part, int size) {
  bool skip = false;
  for (int i = 0; i < size; ++i) {
    if (part[i] == 0) skip = true;
    if (out_data(skip ? ' ' : uint8_t(part[i])) != 0) return -1;
  }
  return 0;
}

int out_file_name() {
  if (out_name_part(file, 8) != 0) return -1;
  if (ext[0] == '.')
    for (int i = 0; i < 3; ++i) ext[i] = ext[i + 1];
  return out_name_part(ext, 3);
}

// Appends the bytes of a record part that are neither space nor zero.
static void take_name_part(const uint8_t* bytes, int size, char* part) {
  int length = 0;
  for (int i = 0; i < size; ++i)
    if (bytes[i] != ' ' && bytes[i] != 0) part[length++] = char(bytes[i]);
  part[length] = 0;
}

void take_file_record(const uint8_t* record) {
  file_len = int32_t(uint32_t(record[0]) | uint32_t(record[1]) << 8 |
                     uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24);
  take_name_part(record + 4, 8, file);
  take_name_part(record + 12, 3, ext);
}

}  // namespace nelvo
