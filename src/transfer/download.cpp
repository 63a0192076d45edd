#include "transfer/download.h"

#include <cstring>

#include "lines/fields.h"
#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/dosfs.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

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

// The path of a received file on the console: what the user typed as it
// stands, the name the unit sent with every byte that a terminal would take
// as a control as \xHH.
static void print_received_path() {
  char typed[file_name_size];
  fnmerge(typed, drive, dir, "", "");
  con_print("%s%s <= recive ", typed, fields::shown(file_name + std::strlen(typed)).c_str());
}

// The file of the record just taken: created, then filled.
static int take_file() {
  if (file_len < 0) {
    con_print("file length error !!!\a\n");
    return -1;
  }
  char name[file_size + ext_size];
  fnmerge(name, "", "", file, ext);
  bool creatable = file[0] != 0 && dos_name_part_ok(file) && dos_name_part_ok(ext);
  fptr = creatable ? dos_create(name) : nullptr;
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

// Receives one announced file: its record, then its data.
static int recive_one_file() {
  if (in32k(buffer, file_record_size, port_adr) != 0) {
    con_print("recive 15 bytes communication error !!!\a\n");
    return -1;
  }
  take_file_record(buffer);
  fnmerge(file_name, drive, dir, file, ext);
  print_received_path();
  file_begins();
  const int32_t announced = file_len;
  int result = take_file();
  file_ends(file_name, announced - file_len, announced);
  return result;
}

// From the handshake on: the request, the file count, then each file.
static int recive_files() {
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

int open_recive() {
  std::memmove(file_name, file_name + 1, std::strlen(file_name));
  if (file_name[0] == 0) return -1;
  if (!fnsplit(file_name, drive, dir, file, ext)) {
    con_print("%s", path_too_long);
    return -1;
  }
  // The directory of the request, found once for every file of it.
  char target[file_name_size];
  fnmerge(target, drive, dir, "", "");
  if (dos_open_target(target) == lookup::ambiguous) {
    con_print("more than one entry matches %s whatever its case !!!\a\n", target);
    return -1;
  }
  int result = recive_files();
  dos_close_target();
  return result;
}

}  // namespace nelvo
