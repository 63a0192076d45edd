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
// False, as missing or ambiguous, with the path and the cause in error.
lookup host_path(const char* dos_path, entry_kind last, bool may_be_new, std::string& host,
                 std::string& error);

// The entry called name of the directory dir_fd (dir, for a message),
// whatever its case, among those of the kind wanted; with the cause in
// error when it is not found.
lookup find_entry(int dir_fd, const std::string& dir, const std::string& name, entry_kind kind,
                  std::string& entry, std::string& error);

// A host path as the user reads it: without a leading "./".
std::string shown_path(const std::string& path);

struct ffblk {
  int32_t ff_fsize = 0;
  std::string ff_name;
};

// The first file that matches a name (DOS wildcards ? and * in its last
// component). With attribute 1: regular files, read-only ones included; no
// directory, hidden (dot) or special file, and none of 2 GiB or more.
// 0 when found, -1 when not, with the path and the cause in error
// ("pc/HELLO.TXT: Permission denied").
int findfirst(const char* pattern, ffblk& found, int attribute, std::string& error);

// Opens an existing file for binary reading, and tells the size of what
// it opened: a regular file of less than 2 GiB, reached through no link
// that another user put in a shared directory, and never a FIFO or a
// device; nullptr when it cannot be opened, with the cause in error. The
// host path it opened, as the user reads it, in shown.
std::FILE* dos_open_read(const char* dos_path, int32_t& size, std::string& error, std::string& shown);

// The same for a host path as it stands (a Linux path).
std::FILE* host_open_read(const char* path, int32_t& size, std::string& error);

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

}  // namespace nelvo
