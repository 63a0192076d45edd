// The download: every file the unit offers for a request, into the
// directory of the request.
#pragma once
#include <string>

namespace nelvo {

// 0 when file_len bytes went into fptr, -1 at the first failure, why in error.
int write_file(std::string& error);
int open_recive();  // 0 when every announced file was received, -1 otherwise

// The download of what the unit offers for name (8.3, ? and * allowed,
// upper-cased: the request) into directory, a host path as it stands (a
// Linux path; empty for the current directory). Results as open_recive's.
int download_into(const char* directory, const char* name);

// Whether download_into could begin: the request an 8.3 name, the
// directory one that takes files. When not, its texts are printed as
// download_into prints them.
bool download_ready(const char* directory, const char* name);

}  // namespace nelvo
