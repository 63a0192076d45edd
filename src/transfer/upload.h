// The upload: one file from the PC to the unit.
#pragma once
#include "platform/dosfs.h"

namespace nelvo {

extern ffblk fblock;       // what the directory search found
extern int number_of_32k;  // blocks handed to the link in this upload

int find_first(std::string& error);  // 0 found, -1 not, with the cause
int transfer();       // -1 failed before the data; 0 the file would not open;
                      // 1 every byte went out; 2 the data did not all go out
int open_transfer();

// The upload of a file named by a host path as it stands (a Linux path):
// its last component, upper-cased, must be an 8.3 name, and is what crosses
// the cable; the console shows the path as given. Results as transfer's.
int upload_file(const char* path);

// Whether upload_file could begin: the name an 8.3 name, the file one that
// opens. When not, its texts are printed as upload_file prints them.
bool upload_file_ready(const char* path);

}  // namespace nelvo
