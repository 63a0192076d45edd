#include "transfer/download.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lines/fields.h"
#include "lines/lines.h"
#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "platform/dosfs.h"
#include "platform/received_file.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/grouped.h"
#include "text/shown.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

namespace {

// The directory of a download by host path, as the user gave it; none for
// a request of a command word.
const char* host_dir = nullptr;

// The search the request makes of the unit's files, as a unit that follows
// it matches them ('?' any byte, '*' the rest of its part).
uint8_t request_search[fields::name_size];
std::string requested;  // the request's name, as the unit matches it

// A download of nelvo's own (--download=DIR/NAME, a name given) writes only
// the files its request matches: a unit may offer more (its choice), and a
// bad cable may garble a name into that of a file of the user's. Those it
// takes to their end and drops. The command word, and --download=DIR/,
// write every file offered, as the DOS program did.
bool only_asked = false;
int asked_files = 0;                // files the request matched, in this download
std::vector<std::string> dropped;   // the others', as the unit named them

// Which level each bit of the bytes that came took (a nibble line's are a
// bit of each nibble): a line held, or open, shows one level in every
// nibble. Told when a download brought at least this many bytes: fewer
// are too few to tell a held line from a file of few values.
constexpr long long nibble_evidence = 4096;
struct {
  uint8_t any_high, all_high;
  long long bytes;
} came;

// Receives count bytes into buffer, as in32k does, noting the levels of
// those that came.
int receive(int count) {
  const int missing = in32k(buffer, count, port_adr);
  for (int i = 0; i < count - missing; ++i) {
    came.any_high |= buffer[i];
    came.all_high &= buffer[i];
  }
  came.bytes += count - missing;
  return missing;
}

// After a download, a nibble line that showed one level in every nibble of
// enough bytes: said once, the transfer's own texts and status as they are.
void tell_still_lines() {
  if (came.bytes < nibble_evidence) return;
  for (const lines::line* l : {&lines::nError, &lines::Select, &lines::PE, &lines::nAck}) {
    const uint8_t bits = uint8_t(lines::nibble_of(l->bit) | lines::nibble_of(l->bit) << 4);
    const bool low = !(came.any_high & bits), high = (came.all_high & bits) == bits;
    if (low || high)
      report_failure(std::string(l->name) + " was " + (high ? "high" : "low") + " in all " +
                     text::grouped(2 * came.bytes) + " nibbles: a held line, or files of that kind; nelvo --check "
                     "--round-trip proves the cable");
  }
}

void search_of_request(const std::string& name) {
  fields::put_name_field(request_search, file, ext[0] == '.' ? ext + 1 : ext);
  fields::spread_stars(request_search);
  requested = name;
}

// Whether the request asked for the file of this name field: a request of
// no name asks for every file.
bool asked_for(const uint8_t* field) {
  static const uint8_t every[fields::name_size + 1] = "           ";
  return std::memcmp(request_search, every, fields::name_size) == 0 || fields::answers(request_search, field);
}
}  // namespace

// The name of the current file record, NAME or NAME.EXT; before the
// first record, the request's.
static std::string record_name() {
  char name[file_size + ext_size];
  fnmerge(name, "", "", file, ext);
  return name;
}

// The name the request asks for, as the unit matches it.
static std::string request_name() {
  std::string name = record_name();
  return name == "." ? "" : name;
}

// A file the unit stopped sending: how much of it arrived, and where the
// link stood.
static std::string broken_off(int32_t announced, int block, int length, int missing) {
  const int32_t arrived = announced - file_len + (length - missing);
  return "incomplete, " + text::grouped(arrived) + " of " + text::grouped(announced) + " bytes arrived: block " +
         std::to_string(block) + " broke off after " + text::grouped(length - missing) + " of " +
         text::grouped(length) + " bytes; " + failed_wait() + link_way_out();
}

int write_file(std::string& error) {
  const int32_t announced = file_len;
  for (int block = 0; file_len != 0; ++block) {
    int length = file_len >= buffer_size ? buffer_size : file_len;
    int missing = receive(length);
    if (missing != 0 || std::fwrite(buffer, 1, size_t(length), fptr) != size_t(length)) {
      error = target_file_path(record_name().c_str()) + ": " +
              (missing != 0 ? broken_off(announced, block, length, missing) : std::strerror(errno));
      std::string unsaved;  // what the file layer says of the cut file: the cause above comes first
      dos_close_created(false, unsaved);
      return -1;
    }
    file_len -= length;
    file_moved(announced - file_len);
    con_progress(".");
  }
  if (!dos_close_created(true, error)) return -1;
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

// Whether a name part holds a byte above 0x7E: a code page's letter under
// DOS, on this system another character, an encoding's fragment, or a
// control (U+202E, which turns a file list's text around; a C1 CSI).
static bool above_7e(const char* part) {
  for (const unsigned char* p = (const unsigned char*)part; *p; ++p)
    if (*p > 0x7E) return true;
  return false;
}

// The file of the record just taken: created, then filled.
static int take_file() {
  if (file_len < 0) {
    con_print("file length error !!!\a\n");
    return -1;
  }
  std::string name = record_name();
  const bool dos_holds = file[0] != 0 && dos_name_part_ok(file) && dos_name_part_ok(ext);
  const bool creatable = dos_holds && !above_7e(file) && !above_7e(ext);
  std::string error;
  if (!dos_holds)
    error = target_file_path(name.c_str()) + ": a name that a DOS file system could not hold, from the unit";
  else if (!creatable)
    error = target_file_path(name.c_str()) + ": a name with bytes above 0x7E, from the unit: other tools would "
            "show them as other letters, or take them as controls of the terminal or of the text's direction";
  fptr = creatable ? dos_create(name.c_str(), error) : nullptr;
  if (fptr == nullptr) {
    con_print("open error !!!\a\n");
    report_file_error(error);
    return -1;
  }
  if (write_file(error) != 0) {
    con_print("write error !!!\a\n");
    report_file_error(error);
    return -1;
  }
  return 0;
}

// A file the request does not match, taken to its end and let go: nothing
// of it is written, nothing shown on the console.
static int drop_file() {
  const std::string name = text::shown(record_name().c_str());
  if (file_len < 0) {
    report_failure("the unit sent " + name + " with a negative length, " + text::grouped(file_len) +
                   ": a download stops there");
    return -1;
  }
  const int32_t announced = file_len;
  for (int block = 0; file_len != 0; ++block) {
    const int length = file_len >= buffer_size ? buffer_size : file_len;
    if (int missing = receive(length); missing != 0) {
      report_failure("the unit sent " + name + ", which the request " + text::shown(requested.c_str()) +
                     " does not match: " + broken_off(announced, block, length, missing));
      return -1;
    }
    file_len -= length;
  }
  dropped.push_back(name);
  const std::string every = typed_directory().empty() ? "./" : typed_directory();
  report_failure("the unit also sent " + name + ", " + text::counted(announced, "byte", "bytes") +
                 ", which the request " + text::shown(requested.c_str()) + " does not match: taken and dropped (" +
                 "--download=" + text::shown(every.c_str()) + " takes every file the unit offers)");
  return 0;
}

// Receives one announced file: its record, then its data. The console
// shows the name the unit sent with every byte that a terminal would take
// as a control as \xHH.
static int recive_one_file(int number, int count) {
  if (int missing = receive(fields::record_size); missing != 0) {
    con_print("recive 15 bytes communication error !!!\a\n");
    report_link_failure("the record of file " + std::to_string(number) + " of " + std::to_string(count),
                        fields::record_size - missing, fields::record_size, "came");
    return -1;
  }
  take_file_record(buffer);
  const bool asked = asked_for(buffer + fields::length_size);
  if (!asked && only_asked) return drop_file();
  asked_files += asked;
  if (!asked) {
    // A name line held at a level, or a unit that offers more than asked:
    // written, as the DOS program wrote every file offered, and said.
    report_failure("the unit sent " + text::shown(record_name().c_str()) + ", which the request " +
                   text::shown(requested.c_str()) + " does not match");
  }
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
static int recive_exchange();
static int recive_files() {
  came = {0, 0xFF, 0};
  const int result = recive_exchange();
  tell_still_lines();
  return result;
}

static int recive_exchange() {
  const std::string request = request_name();
  search_of_request(request);
  asked_files = 0;
  dropped.clear();
  connect_wait(false);
  if (int missing = send_read_header(); missing != 0) {
    con_print("Header com. error!\a\n");
    report_link_failure("the header", bytes_taken(int(sizeof fields::download_header) - missing),
                        sizeof fields::download_header, "taken");
    return -1;
  }
  if (out_file_name() != 0) {
    con_print("File name com. error!\a\n");
    report_link_failure("the name field of the request", bytes_taken(field_bytes_moved), fields::name_size, "taken");
    return -1;
  }
  if (check_sync() != 0) {
    con_print("Sync busy error!\a\n");
    report_link_failure("the switch to receiving", 0, 0, "");
    return -1;
  }
  if (receive(1) != 0) {
    con_print("communication error !!!\a\n");
    report_link_failure("the file count", 0, 1, "came");
    return -1;
  }
  unsigned char total_file = buffer[0];
  con_print("total file=%d\n", total_file);
  if (total_file == 0) {
    con_print("no data recive\n");
    report_failure(request.empty() ? "the unit offers no file" : "the unit has no file that matches " + request);
    return -1;
  }
  for (int number = 1; number <= total_file; ++number)
    if (recive_one_file(number, total_file) != 0) return -1;
  if (only_asked && asked_files == 0) {
    std::string sent;
    for (const std::string& name : dropped) sent += (sent.empty() ? "" : ", ") + name;
    report_failure("the unit has no file that matches " + request + ": it sent " + sent +
                   ", none of them written; a bad cable can garble names (nelvo --check --round-trip tells)");
    return -1;
  }
  return 0;
}

// The directory of a download cannot take its files.
static int target_refused(const std::string& error) {
  con_print("open error !!!\a\n");
  report_file_error(error);
  dos_close_target();
  return -1;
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
  std::string error;
  if (dos_open_target(target, error) == lookup::ambiguous) {
    con_print("more than one entry matches %s whatever its case !!!\a\n", target);
    report_file_error(error);
    return -1;
  }
  set_operation(std::string("download of ") + file_name);
  int result = recive_files();
  dos_close_target();
  return result;
}

// The local side of a download by host path: the request an 8.3 name (in
// file and ext), the directory one that opens and takes files (held open).
// False, its texts printed, when not: before the unit is contacted.
static bool open_download_target(const char* directory, const char* name) {
  std::string why;
  if (!dos_83_name(name, true, file, ext, why)) {
    report_file_error(name, "the request " + why);
    return false;
  }
  if (!host_open_target(directory[0] ? directory : ".", why) || !target_writable(why)) {
    target_refused(why);
    return false;
  }
  return true;
}

bool download_ready(const char* directory, const char* name) {
  if (!open_download_target(directory, name)) return false;
  dos_close_target();
  return true;
}

int download_into(const char* directory, const char* name) {
  if (!open_download_target(directory, name)) return -1;
  host_dir = directory;
  only_asked = name[0] != 0;
  set_operation(std::string("download of ") + (name[0] ? name : "every file") + " into " +
                (directory[0] ? directory : "./"));
  int result = recive_files();
  dos_close_target();
  host_dir = nullptr;
  only_asked = false;
  return result;
}

}  // namespace nelvo
