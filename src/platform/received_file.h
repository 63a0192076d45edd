// A file received from the unit, made safely: the directory of a download
// held open for all of it, each file written beside the one it replaces
// and put in its place only when whole and on disk.
#pragma once
#include <cstdio>
#include <string>

#include "platform/dosfs.h"

namespace nelvo {

// Opens the directory that the files of a download go to, once for the
// whole download: every file is then made in it, even if its path is
// changed meanwhile. missing: creating will fail with the cause (kept for
// dos_create too); ambiguous: refuse. The cause in error.
lookup dos_open_target(const char* dos_dir, std::string& error);
// The same for a host directory as it stands (a Linux path); false as
// missing.
bool host_open_target(const char* dir, std::string& error);
// Whether the user may make files in the open target directory; false
// with the cause in error.
bool target_writable(std::string& error);
void dos_close_target();

// The path of the entry name of the target directory, as messages show it.
std::string target_file_path(const char* name);

// Creates the file name in the target directory for binary writing
// ("w+b"). The bytes go to a temporary file beside it; dos_close_created
// puts them in place. nullptr when the file cannot be created, also when it
// exists and the user may not write it; the cause in error.
std::FILE* dos_create(const char* name, std::string& error);

// Closes the created file. complete: all its bytes arrived; then it
// replaces the file of that name. Otherwise a file that did not exist
// before keeps what arrived, and one that existed stays as it was; the same
// when a signal ends the program. False when the bytes could not be made
// safe on disk, with the cause in error.
bool dos_close_created(bool complete, std::string& error);

// How a received file is made safe on disk, in this order: the file
// synced, closed, renamed into place, the directory synced. The system's
// own calls; tests put theirs in place to watch the order or make one fail.
struct safe_keeping {
  int (*sync)(int fd);
  int (*close)(std::FILE* stream);
  int (*rename)(int from_dir, const char* from, int to_dir, const char* to);
};
extern safe_keeping keeping;

}  // namespace nelvo
