#include "transfer/headers.h"

#include <cstring>

#include "lines/fields.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "port/port.h"
#include "transfer/files.h"

namespace nelvo {

int send_write_header() {
  std::memcpy(buffer, fields::upload_header, sizeof fields::upload_header);
  return out32kx(buffer, sizeof fields::upload_header, port_adr2, com_mode);
}

int send_read_header() {
  std::memcpy(buffer, fields::download_header, sizeof fields::download_header);
  return out32kx(buffer, sizeof fields::download_header, port_adr2, com_mode);
}

int field_bytes_moved;

int out_file_len() {
  field_bytes_moved = 0;
  for (int shift = 0; shift < 32; shift += 8, ++field_bytes_moved)
    if (out_data(uint8_t(uint32_t(file_len) >> shift)) != 0) return -1;
  return 0;
}

// Sends size characters of part, spaces from its first zero on.
static int out_name_part(const char* part, int size) {
  bool skip = false;
  for (int i = 0; i < size; ++i, ++field_bytes_moved) {
    if (part[i] == 0) skip = true;
    if (out_data(skip ? ' ' : uint8_t(part[i])) != 0) return -1;
  }
  return 0;
}

int out_file_name() {
  field_bytes_moved = 0;
  if (out_name_part(file, 8) != 0) return -1;
  if (ext[0] == '.')
    for (int i = 0; i < 3; ++i) ext[i] = ext[i + 1];
  return out_name_part(ext, 3);
}

void take_file_record(const uint8_t* record) {
  const fields::record taken = fields::record_of(record);
  file_len = taken.length;
  std::strcpy(file, taken.name);
  std::strcpy(ext, taken.ext);
}

}  // namespace nelvo
