// DOS file semantics on the host file system: drive letters, both slashes
// as separators, every path component found regardless of case, 8.3 names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace nelvo {

// Sizes of the path parts, terminating zero included.
constexpr int drive_size = 3;  // a letter and a colon
constexpr int dir_size = 66;
constexpr int file_size = 9;   // up to 8 name characters
constexpr int ext_size = 5;    // the dot and up to 3 characters

// Lets the drive letter name a host directory.
void map_drive(char letter, const std::string& host_dir);
void unmap_drives();

// Splits a path into drive, directory (with its last separator), name (at
// most 8 characters) and extension (with its dot, at most 4 characters).
// False when a part was longer than its room and has been cut.
bool fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// Joins the parts: the drive, the directory with a backslash added when it
// does not end in one, the name, and the extension with a dot when it has none.
void fnmerge(char* path, const char* drive, const char* dir, const char* name,
             const char* ext);

// What the last component of a DOS path must be on the host. A directory
// component only ever matches a directory.
enum class entry_kind { file, directory, any };

// The result of a lookup: one entry, none, or more than one that differ
// only in case (which is refused rather than guessed at).
enum class lookup { found, missing, ambiguous };

// The host path of a DOS path. `..` never climbs above the directory a
// drive or the root names. may_be_new lets the last component be a name
// that does not exist yet.
lookup host_path(const char* dos_path, entry_kind last, bool may_be_new, std::string& host);

struct ffblk {
  int32_t ff_fsize = 0;
  std::string ff_name;
};

// The first file that matches a name (DOS wildcards ? and * in its last
// component). With attribute 1: regular files, read-only ones included; no
// directory, hidden (dot) or special file, and none of 2 GiB or more.
// 0 when found, -1 when not.
int findfirst(const char* pattern, ffblk& found, int attribute);

// Opens an existing file for binary reading, and tells the size of what
// it opened: a regular file of less than 2 GiB, reached through no link
// that another user put in a shared directory, and never a FIFO or a
// device; nullptr when it cannot be opened.
std::FILE* dos_open_read(const char* dos_path, int32_t& size);

// The same for a host path as it stands (a Linux path).
std::FILE* host_open_read(const char* path, int32_t& size);

// Why the last of these calls failed: the path as resolved and the cause
// ("pc/HELLO.TXT: Permission denied"), for a line on standard error.
const std::string& file_error();

// A name that crosses the cable, upper-cased and split into file (up to 8
// characters) and ext (its dot and up to 3), when it is an 8.3 name: one
// dot at most, no separator, space, control byte or reserved character;
// with wildcards, ? and * too (a request, whose name may be empty). False
// with why.
bool dos_83_name(const char* name, bool wildcards, char* file, char* ext, std::string& why);

// Whether a DOS file system could hold this as a name or an extension
// (without its dot): no separators, control bytes, reserved characters or
// dots.
bool dos_name_part_ok(const char* part);

// Opens the directory that the files of a download go to, once for the
// whole download: every file is then made in it, even if its path is
// changed meanwhile. missing: creating will fail; ambiguous: refuse.
lookup dos_open_target(const char* dos_dir);
// The same for a host directory as it stands (a Linux path); false as
// missing.
bool host_open_target(const char* dir);
// Whether the user may make files in the open target directory; false
// with the cause in file_error().
bool target_writable();
void dos_close_target();

// Creates the file name in the target directory for binary writing
// ("w+b"). The bytes go to a temporary file beside it; dos_close_created
// puts them in place. nullptr when the file cannot be created, also when it
// exists and the user may not write it.
std::FILE* dos_create(const char* name);

// Closes the created file. complete: all its bytes arrived; then it
// replaces the file of that name. Otherwise a file that did not exist
// before keeps what arrived, and one that existed stays as it was; the same
// when a signal ends the program. False when the bytes could not be made
// safe on disk.
bool dos_close_created(bool complete);

// How a received file is made safe on disk, in this order: the file
// synced, closed, renamed into place, the directory synced. The system's
// own calls; tests put theirs in place to watch the order or make one fail.
struct safe_keeping {
  int (*sync)(int fd);
  int (*close)(std::FILE* stream);
  int (*rename)(int from_dir, const char* from, int to_dir, const char* to);
};
extern safe_keeping keeping;

// Notes, for file_error(), why the file name of the target directory
// failed in the caller's own terms.
void note_file_error(const char* name, const std::string& cause);

}  // namespace nelvo
