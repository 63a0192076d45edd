// What the transfer layer tells of each file, for --verbose: when it begins
// to move, and how much of it moved. Nothing is told unless a reporter is set.
#pragma once
#include <cstdint>

namespace nelvo {

struct file_reporter {
  void (*begins)();
  void (*ends)(const char* name, int64_t moved, int64_t announced);
};

void set_file_reporter(const file_reporter* reporter);

void file_begins();
void file_ends(const char* name, int64_t moved, int64_t announced);

}  // namespace nelvo
