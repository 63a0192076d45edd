/*
 * State that upload and download share, so one transfer at a time can use it.
 */
#include "transfer/files.h"

namespace nelvo {

char file_name[file_name_size];
char drive[drive_size];
char dir[dir_size];
char file[file_size];
char ext[ext_size];
int32_t file_len;
std::FILE* fptr;

const char path_too_long[] =
    "path too long: a directory of at most 65, a name of 8, an extension of 3 characters !!!\a\n";

// Clears fptr without closing it; an open file must be closed first.
void reset_transfer_state() {
  file_name[0] = drive[0] = dir[0] = file[0] = ext[0] = 0;
  file_len = 0;
  fptr = nullptr;
}

}  // namespace nelvo
