#include "transfer/report.h"

#include "platform/dosfs.h"
#include "platform/terminal.h"
#include "text/shown.h"

namespace nelvo {

namespace {
const file_reporter* current = nullptr;
}  // namespace

void set_file_reporter(const file_reporter* reporter) { current = reporter; }

void file_begins(const char* name, int64_t announced) {
  if (current) current->begins(name, announced);
}

void file_moved(int64_t bytes) {
  if (current) current->moved(bytes);
}

void file_ends(const char* name, int64_t moved, int64_t announced) {
  if (current) current->ends(name, moved, announced);
}

void report_file_error() { con_error(text::shown(file_error().c_str())); }

void report_file_error(const std::string& path, const std::string& cause) {
  con_error(text::shown(path.c_str()) + ": " + cause);
}

}  // namespace nelvo
