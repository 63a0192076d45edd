// The path parts and the one open file of the operation in progress.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/dosfs.h"

namespace nelvo {

constexpr int file_name_size = 128;

extern char file_name[file_name_size];  // the command word, later each full path
extern char drive[drive_size];
extern char dir[dir_size];
extern char file[file_size];
extern char ext[ext_size];
extern int32_t file_len;  // bytes of the current file still to move
extern std::FILE* fptr;

void reset_transfer_state();

// A path whose directory, name or extension does not fit its part.
extern const char path_too_long[];

}  // namespace nelvo
