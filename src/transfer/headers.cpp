/*
 * Turns the shared file, ext and file_len into the bytes of a request, and fills them again from a
 * record the unit sent. The headers go out through the shared buffer, overwriting what it held;
 * the fields go byte by byte from local arrays.
 */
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

// Sends a field byte by byte, counting in field_bytes_moved what went.
static int out_field(const uint8_t* field, int size) {
  // A failed byte is not counted: failing at index 3 leaves 3, of which bytes_taken reports 2.
  for (field_bytes_moved = 0; field_bytes_moved < size; ++field_bytes_moved)
    if (out_data(field[field_bytes_moved]) != 0) return -1;
  return 0;
}

int out_file_len() {
  uint8_t length[fields::length_size];
  fields::put_le32(length, uint32_t(file_len));
  return out_field(length, fields::length_size);
}

int out_file_name() {
  // Shifts ext itself, ".BIN" to "BIN", so a second call finds no dot to drop.
  if (ext[0] == '.')
    for (int i = 0; i < fields::ext_part_size; ++i) ext[i] = ext[i + 1];
  uint8_t name[fields::name_size];
  fields::put_name_field(name, file, ext);
  return out_field(name, fields::name_size);
}

// file_len may come out negative; take_file rejects that before it creates a file.
void take_file_record(const uint8_t* record) {
  const fields::record taken = fields::record_of(record);
  file_len = taken.length;
  std::strcpy(file, taken.name);
  std::strcpy(ext, taken.ext);
}

}  // namespace nelvo
