// Opening host paths the way a user's own tool would, without being led
// elsewhere: a symbolic link is followed only when it is the user's own or
// stands in a directory that none but the user and root may change (owned
// by one of them, writable by neither its group nor others), as its last
// component or on the way to it, so that no link another user could have
// put there is followed (the kernel's protected_symlinks rule, kept
// whatever the kernel's setting, and widened to every such directory); and nothing
// but a regular file is opened as a file, so that no FIFO blocks the
// program and no device is written. Each component is opened as itself and
// judged through that descriptor, a link's target read from the link that
// was judged: what is opened is what was checked, whatever another user
// swaps in meanwhile.
#pragma once
#include <sys/types.h>

#include <string>

namespace nelvo {

// Opens a host directory one component at a time, following a symbolic
// link only where it may be followed; -1 (errno set) otherwise.
int open_directory(const std::string& host);

// Opens path for reading: a regular file, reached through no link that may
// not be followed; a FIFO, a device or a directory is refused at once.
// -1 with the cause in error.
int open_user_input(const std::string& path, std::string& error);

// Opens the entry name of the open directory dir_fd for reading, as
// open_user_input opens the last component of a path. -1 with the cause in
// error.
int open_user_input_at(int dir_fd, const std::string& name, std::string& error);

// A new file for the user alone (mode 0600) in the open directory dir_fd,
// named prefix and six random letters (in name): made anew, never a link
// nor a file that was there. -1 (errno set) when it cannot be made.
int create_temp_in(int dir_fd, const char* prefix, std::string& name);

// Opens path for writing as a file for the user alone: created with mode
// (0600 unless told), or, when it is the user's own, emptied and given
// that mode. A link as the last component is followed only when it is the
// user's own; another user's file, a file with another name (a hard link,
// whose other name would be emptied too), a FIFO, a device or a directory
// is refused at once. -1 with the cause in error.
int open_private_output(const std::string& path, std::string& error, mode_t mode = 0600);

}  // namespace nelvo
