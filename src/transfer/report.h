// What the transfer layer tells beside the console's own texts: why a file
// failed, on standard error; and, for --verbose, when each file begins to
// move and how much of it moved (nothing unless a reporter is set).
#pragma once
#include <cstdint>
#include <string>

namespace nelvo {

struct file_reporter {
  void (*begins)(const char* name, int64_t announced);
  void (*moved)(int64_t bytes);  // of the file so far, after each block
  void (*ends)(const char* name, int64_t moved, int64_t announced);
};

void set_file_reporter(const file_reporter* reporter);

void file_begins(const char* name, int64_t announced);
void file_moved(int64_t bytes);
void file_ends(const char* name, int64_t moved, int64_t announced);

// The line of a file error on standard error: the path as resolved and
// the cause that the file layer gave last, or the one given here; a name
// from the unit in it is shown escaped.
void report_file_error();
void report_file_error(const std::string& path, const std::string& cause);

}  // namespace nelvo
