#include "transfer/download.h"

#include <cstring>

#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/dosfs.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "transfer/files.h"
#include "transfer/headers.h"

namespace nelvo {

namespace {
constexpr int file_record_size = 15;
}  // namespace

int write_file() {
  while (file_len != 0) {
    int length = file_len >= buffer_size ? buffer_size : file_len;
    if (in32k(buffer, length, port_adr) != 0 ||
        std::fwrite(buffer, 1, size_t(length), fptr) != size_t(length)) {
      dos_close_created(false);
      return -1;
    }
    file_len -= length;
    con_print(".");
  }
  if (!dos_close_created(true)) return -1;
  con_print("\n");
  return 0;
}

// Receives one announced file: its record, then its data.
static int recive_one_file() {
  if (in32k(buffer, file_record_size, port_adr) != 0) {
    con_print("recive 15 bytes communication error !!!\a\n");
    return -1;
  }
  take_file_record(buffer);
  fnmerge(file_name, drive, dir, file, ext);
  con_print("%s <= recive ", file_name);
  if (file_len < 0) {
    con_print("file length error !!!\a\n");
    return -1;
  }
  bool creatable = file[0] != 0 && dos_name_part_ok(file) && dos_name_part_ok(ext);
  fptr = creatable ? dos_create(file_name) : nullptr;
  if (fptr == nullptr) {
    con_print("open error !!!\a\n");
    return -1;
  }
  if (write_file() != 0) {
    con_print("write error !!!\a\n");
    return -1;
  }
  return 0;
}

int open_recive() {
  std::memmove(file_name, file_name + 1, std::strlen(file_name));
  if (file_name[0] == 0) return -1;
  fnsplit(file_name, drive, dir, file, ext);
  connect_wait(false);
  if (send_read_header() != 0) {
    con_print("Header com. error!\a\n");
    return -1;
  }
  if (out_file_name() != 0) {
    con_print("File name com. error!\a\n");
    return -1;
  }
  if (check_sync() != 0) {
    con_print("Sync busy error!\a\n");
    return -1;
  }
  if (in32k(buffer, 1, port_adr) != 0) {
    con_print("communication error !!!\a\n");
    return -1;
  }
  unsigned char total_file = buffer[0];
  con_print("total file=%d\n", total_file);
  if (total_file == 0) {
    con_print("no data recive\n");
    return -1;
  }
  for (; total_file > 0; --total_file)
    if (recive_one_file() != 0) return -1;
  return 0;
}

}  // namespace nelvo
