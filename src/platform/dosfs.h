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
void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// Joins the parts: the drive, the directory with a backslash added when it
// does not end in one, the name, and the extension with a dot when it has none.
void fnmerge(char* path, const char* drive, const char* dir, const char* name,
             const char* ext);

// The host path of a DOS path; may_be_new lets the last component be a
// name that does not exist yet. False when the path names nothing.
bool host_path(const char* dos_path, bool may_be_new, std::string& host);

struct ffblk {
  int32_t ff_fsize = 0;
  std::string ff_name;
};

// The first file that matches a name (DOS wildcards ? and * in its last
// component). With attribute 1: regular files, read-only ones included; no
// directory, hidden (dot) or special file, and none of 2 GiB or more.
// 0 when found, -1 when not.
int findfirst(const char* pattern, ffblk& found, int attribute);

// Opens an existing file for binary reading; nullptr when it cannot be.
std::FILE* dos_open_read(const char* dos_path);

// Whether a DOS file system could hold this as a name or an extension
// (without its dot): no separators, control bytes, reserved characters or
// dots.
bool dos_name_part_ok(const char* part);

// Creates a file for binary writing ("w+b"). The bytes go to a temporary
// file beside it; dos_close_created puts them in place. nullptr when the
// file cannot be created, also when it exists and is read-only.
std::FILE* dos_create(const char* dos_path);

// Closes the created file. complete: all its bytes arrived; then it
// replaces the file of that name. Otherwise a file that did not exist
// before keeps what arrived, and one that existed stays as it was.
// False when the bytes could not be made safe on disk.
bool dos_close_created(bool complete);

}  // namespace nelvo
