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
// the cause, as the file layer gave them, or as given apart here; a name
// from the unit in it is shown escaped.
void report_file_error(const std::string& error);
void report_file_error(const std::string& path, const std::string& cause);

// The operation in progress, as standard error names it ("upload of
// FW.BIN"), every host failure during it too; set by each operation as it
// begins, "" once it has ended.
void set_operation(const std::string& what);

// One line on standard error for the operation in progress: its name and
// why it failed.
void report_failure(const std::string& why);

// The wait of the link that ran out last, in words: "the wait for \"byte
// answered\" (nAutoFd low) missed 1,310,720 reads".
std::string failed_wait();

// One line on standard error for a part of the exchange that did not go
// whole: the operation, the part ("the length field", "block 1", counted
// as the console counts), how many of its bytes the unit took or sent, and
// the wait that ran out (count 0: no bytes to count); then, when given,
// after.
void report_link_failure(const std::string& part, int moved, int count, const char* verb,
                         const std::string& after = "");

// Of the bytes a send put on the data lines before it failed, those the
// unit took: all but the last, whose answer never came.
constexpr int bytes_taken(int put_out) { return put_out > 0 ? put_out - 1 : 0; }

}  // namespace nelvo
