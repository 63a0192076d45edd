#include "transfer/report.h"

namespace nelvo {

namespace {
const file_reporter* current = nullptr;
}  // namespace

void set_file_reporter(const file_reporter* reporter) { current = reporter; }

void file_begins() {
  if (current) current->begins();
}

void file_ends(const char* name, int64_t moved, int64_t announced) {
  if (current) current->ends(name, moved, announced);
}

}  // namespace nelvo
