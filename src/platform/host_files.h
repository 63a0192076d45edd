// Opening host paths the way a user's own tool would, without being led
// elsewhere: a symbolic link that another user put in a shared directory is
// not followed (the kernel's protected_symlinks rule, kept whatever the
// kernel's setting).
#pragma once
#include <string>

namespace nelvo {

// Whether the link name in the directory dir_fd may be followed: not one
// that another user put in a sticky, world-writable directory.
bool link_may_be_followed(int dir_fd, const char* name);

// Opens a host directory one component at a time, following a symbolic
// link only where it may be followed; -1 (errno set) otherwise.
int open_directory(const std::string& host);

// Opens path for writing as a file for the user alone: created with mode
// 0600, or, when it is the user's own, emptied and made 0600; a link is
// followed only where it may be, and another user's file is refused. A
// device or a pipe is opened as it stands. -1 with the cause in error.
int open_private_output(const std::string& path, std::string& error);

}  // namespace nelvo
