// The upload: one file from the PC to the unit.
#pragma once
#include "platform/dosfs.h"

namespace nelvo {

extern ffblk fblock;       // what the directory search found
extern int number_of_32k;  // blocks handed to the link in this upload

int find_first();
int transfer();       // -1 failed before the data; 0 the file would not open;
                      // 1 every byte went out; 2 the data did not all go out
int open_transfer();

}  // namespace nelvo
