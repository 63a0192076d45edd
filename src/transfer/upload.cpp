#include "transfer/upload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lines/fields.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/grouped.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

ffblk fblock;
int number_of_32k;

int find_first(std::string& error) { return findfirst(file_name, fblock, 1, error); }

// Closes the file of the upload, when one is open.
static void close_upload() {
  if (fptr) std::fclose(fptr);
  fptr = nullptr;
}

// The block being sent, counted from 0 as the console counts it.
static std::string block_name() { return "block " + std::to_string(number_of_32k - 1); }

// How much of the file the unit took.
static std::string of_the_file(int64_t moved) {
  return text::grouped(moved) + " of " + text::grouped(fblock.ff_fsize) + " bytes of the file taken";
}

// Sends the blocks of the open file, counting the bytes that went out;
// false when not every byte went out. shown: the file as opened, for a
// message.
static bool send_blocks(int64_t& moved, const char* shown) {
  int read_length = 0;
  while (file_len != 0) {
    read_length = int(std::fread(buffer, 1, buffer_size, fptr));
    file_len -= read_length;
    if (read_length == 0) {
      // The file ended before the size announced, or could not be read:
      // the loop ends with no console message, the cause on standard error.
      report_file_error(shown, std::ferror(fptr) ? std::strerror(errno)
                                                 : "it ended before the " + std::to_string(fblock.ff_fsize) +
                                                       " bytes it had when it was found");
      file_len = 0;
      return false;
    }
    if (file_len < 0) {
      // The file holds more than the size announced: this block not sent.
      con_print(" Error !\n");
      report_file_error(shown, "it holds more than the " + std::to_string(fblock.ff_fsize) +
                                   " bytes it had when it was found");
      file_len = 0;
      return false;
    }
    ++number_of_32k;
    con_progress(".");
    int result_out_32k = out32kx(buffer, read_length, port_adr2, com_mode);
    moved += read_length - result_out_32k;
    file_moved(moved);
    if (result_out_32k != 0) {
      con_print("(%x:%x)", number_of_32k - 1, read_length - result_out_32k);
      if (moved > 0) --moved;  // the last byte on the data lines was never answered
      report_link_failure(block_name(), bytes_taken(read_length - result_out_32k), read_length, "taken",
                          of_the_file(moved));
      return false;
    }
  }
  // Nothing follows the last byte that would wait for its answer: wait here.
  if (number_of_32k > 0 && out_taken(port_adr2, com_mode) != 0) {
    con_print("(%x:%x)", number_of_32k - 1, read_length - 1);
    --moved;
    report_link_failure("the last byte of " + block_name(), 0, 1, "taken", of_the_file(moved));
    return false;
  }
  return true;
}

// From the opened file on: the length and name fields, then the data.
static int send_file(int64_t& moved, const char* shown) {
  con_print("transfer ");
  if (out_file_len() != 0) {
    con_print("File length com. error!\a\n");
    report_link_failure("the length field", bytes_taken(field_bytes_moved), fields::length_size, "taken");
    return -1;
  }
  if (out_file_name() != 0) {
    con_print("File name com. error!\a\n");
    report_link_failure("the name field", bytes_taken(field_bytes_moved), fields::name_size, "taken");
    return -1;
  }
  // An empty file ends with the name field: its last byte must be taken.
  if (file_len == 0 && out_taken(port_adr2, com_mode) != 0) {
    con_print("File name com. error!\a\n");
    report_link_failure("the last byte of the name field", 0, 1, "taken");
    return -1;
  }
  bool all_sent = send_blocks(moved, shown);
  con_print("\n");
  return all_sent ? 1 : 2;
}

// From the handshake on, for the file found and opened before the wait
// (fptr, its size in fblock; nullptr when it would not open, why in
// open_error) and its name parts in file and ext: shown on the console as
// path, in a message as opened.
static int upload_found(const char* path, const std::string& opened, const std::string& open_error) {
  set_operation(std::string("upload of ") + path);
  connect_wait(true);
  if (int missing = send_write_header(); missing != 0) {
    con_print("Header com. error!\a\n");
    report_link_failure("the header", bytes_taken(int(sizeof fields::upload_header) - missing),
                        sizeof fields::upload_header, "taken");
    close_upload();
    return -1;
  }
  con_print("%s => ", path);
  file_len = fblock.ff_fsize;
  if (fptr == nullptr) {
    report_file_error(open_error);
    return 0;
  }
  file_begins(path, fblock.ff_fsize);
  int64_t moved = 0;
  int result = send_file(moved, opened.c_str());
  close_upload();
  file_ends(path, moved, fblock.ff_fsize);
  return result;
}

int transfer() {
  number_of_32k = 0;
  if (!fnsplit(file_name, drive, dir, file, ext)) {
    con_print("%s", path_too_long);
    return -1;
  }
  std::string error;
  if (find_first(error) != 0) {
    con_print("file not found!!!\a\n");
    report_file_error(error);
    return -1;
  }
  // Opened once, before the wait: what goes out is the file that was
  // checked, whatever is put in its place meanwhile.
  std::string opened;
  fptr = dos_open_read(file_name, fblock.ff_fsize, error, opened);
  return upload_found(file_name, opened, error);
}

int open_transfer() { return transfer(); }

// The local side of an upload by host path: its name an 8.3 name, its
// file opened (fptr, its size in fblock). False, its texts printed, when
// either fails.
static bool open_upload_file(const char* path) {
  number_of_32k = 0;
  const char* slash = std::strrchr(path, '/');
  std::string why;
  if (!dos_83_name(slash ? slash + 1 : path, false, file, ext, why)) {
    report_file_error(path, "its name " + why);
    return false;
  }
  fptr = host_open_read(path, fblock.ff_fsize, why);
  if (fptr == nullptr) {
    con_print("file not found!!!\a\n");
    report_file_error(why);
    return false;
  }
  return true;
}

bool upload_file_ready(const char* path) {
  if (!open_upload_file(path)) return false;
  close_upload();
  return true;
}

int upload_file(const char* path) { return open_upload_file(path) ? upload_found(path, path, "") : -1; }

}  // namespace nelvo
