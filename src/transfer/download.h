// The download: every file the unit offers for a request, into the
// directory of the request.
#pragma once

namespace nelvo {

int write_file();   // 0 when file_len bytes went into fptr, -1 at the first failure
int open_recive();  // 0 when every announced file was received, -1 otherwise

}  // namespace nelvo
