#include "transfer/download.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/dosfs.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/shown.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

namespace {
constexpr int file_record_size = 15;

// The directory of a download by host path, as the user gave it; none for
// a request of a command word.
const char* host_dir = nullptr;
}  // namespace

// The name of the current file record, NAME or NAME.EXT.
static std::string record_name() {
  char name[file_size + ext_size];
  fnmerge(name, "", "", file, ext);
  return name;
}

int write_file() {
  const int32_t announced = file_len;
  while (file_len != 0) {
    int length = file_len >= buffer_size ? buffer_size : file_len;
    int missing = in32k(buffer, length, port_adr);
    if (missing != 0 || std::fwrite(buffer, 1, size_t(length), fptr) != size_t(length)) {
      note_file_error(record_name().c_str(),
                      missing != 0 ? "the unit stopped sending with " +
                                         std::to_string(file_len - (length - missing)) + " of its bytes to come"
                                   : std::string(std::strerror(errno)));
      dos_close_created(false);
      return -1;
    }
    file_len -= length;
    file_moved(announced - file_len);
    con_print(".");
  }
  if (!dos_close_created(true)) return -1;
  con_print("\n");
  return 0;
}

// The directory of the request as the user typed it, to stand before the
// name of each file received.
static std::string typed_directory() {
  if (host_dir) {
    std::string typed = host_dir;
    return typed.empty() || typed.back() == '/' ? typed : typed + "/";
  }
  char typed[file_name_size];
  fnmerge(typed, drive, dir, "", "");
  return typed;
}

// The file of the record just taken: created, then filled.
static int take_file() {
  if (file_len < 0) {
    con_print("file length error !!!\a\n");
    return -1;
  }
  std::string name = record_name();
  bool creatable = file[0] != 0 && dos_name_part_ok(file) && dos_name_part_ok(ext);
  if (!creatable) note_file_error(name.c_str(), "a name that a DOS file system could not hold, from the unit");
  fptr = creatable ? dos_create(name.c_str()) : nullptr;
  if (fptr == nullptr) {
    con_print("open error !!!\a\n");
    report_file_error();
    return -1;
  }
  if (write_file() != 0) {
    con_print("write error !!!\a\n");
    report_file_error();
    return -1;
  }
  return 0;
}

// Receives one announced file: its record, then its data. The console
// shows the name the unit sent with every byte that a terminal would take
// as a control as \xHH.
static int recive_one_file() {
  if (in32k(buffer, file_record_size, port_adr) != 0) {
    con_print("recive 15 bytes communication error !!!\a\n");
    return -1;
  }
  take_file_record(buffer);
  // The path joined as DOS joins it: the directory as typed, and the name.
  const std::string typed = typed_directory(), name = record_name(), path = typed + name;
  con_print("%s%s <= recive ", typed.c_str(), text::shown(name.c_str()).c_str());
  const int32_t announced = file_len;
  file_begins(path.c_str(), announced);
  int result = take_file();
  file_ends(path.c_str(), announced - file_len, announced);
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
    report_file_error();
    return -1;
  }
  int result = recive_files();
  dos_close_target();
  return result;
}

int download_into(const char* directory, const char* name) {
  std::string why;
  if (!dos_83_name(name, true, file, ext, why)) {
    report_file_error(name, "the request " + why);
    return -1;
  }
  host_dir = directory;
  host_open_target(directory[0] ? directory : ".");
  int result = recive_files();
  dos_close_target();
  host_dir = nullptr;
  return result;
}

}  // namespace nelvo
