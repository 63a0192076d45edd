#include "transfer/upload.h"

#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

ffblk fblock;
int number_of_32k;

int find_first() { return findfirst(file_name, fblock, 1); }

// Sends the blocks of the open file, counting the bytes that went out;
// false when not every byte went out.
static bool send_blocks(int64_t& moved) {
  int read_length = 0;
  while (file_len != 0) {
    read_length = int(std::fread(buffer, 1, buffer_size, fptr));
    file_len -= read_length;
    if (read_length == 0 || file_len < 0) {
      // The file is shorter or longer than the size announced.
      con_print(" Error !\n");
      file_len = 0;
      return false;
    }
    ++number_of_32k;
    con_print(".");
    int result_out_32k = out32kx(buffer, read_length, port_adr2, com_mode);
    moved += read_length - result_out_32k;
    if (result_out_32k != 0) {
      con_print("(%x:%x)", number_of_32k - 1, read_length - result_out_32k);
      if (moved > 0) --moved;  // the last byte on the data lines was never answered
      return false;
    }
  }
  // Nothing follows the last byte that would wait for its answer: wait here.
  if (number_of_32k > 0 && out_taken(port_adr2, com_mode) != 0) {
    con_print("(%x:%x)", number_of_32k - 1, read_length - 1);
    --moved;
    return false;
  }
  return true;
}

// From the opened file on: the length and name fields, then the data.
static int send_file(int64_t& moved) {
  con_print("transfer ");
  if (out_file_len() != 0) {
    con_print("File length com. error!\a\n");
    return -1;
  }
  // An empty file ends with the name field: its last byte must be taken.
  if (out_file_name() != 0 || (file_len == 0 && out_taken(port_adr2, com_mode) != 0)) {
    con_print("File name com. error!\a\n");
    return -1;
  }
  bool all_sent = send_blocks(moved);
  con_print("\n");
  return all_sent ? 1 : 2;
}

int transfer() {
  number_of_32k = 0;
  if (!fnsplit(file_name, drive, dir, file, ext)) {
    con_print("%s", path_too_long);
    return -1;
  }
  if (find_first() != 0) {
    con_print("file not found!!!\a\n");
    return -1;
  }
  connect_wait(true);
  if (send_write_header() != 0) {
    con_print("Header com. error!\a\n");
    return -1;
  }
  con_print("%s => ", file_name);
  file_len = fblock.ff_fsize;
  fptr = dos_open_read(file_name);
  if (fptr == nullptr) return 0;
  file_begins();
  int64_t moved = 0;
  int result = send_file(moved);
  std::fclose(fptr);
  fptr = nullptr;
  file_ends(file_name, moved, fblock.ff_fsize);
  return result;
}

int open_transfer() { return transfer(); }

}  // namespace nelvo
