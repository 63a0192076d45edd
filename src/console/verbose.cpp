#include "console/verbose.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console/host.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/numbers.h"
#include "text/shown.h"
#include "transfer/report.h"

namespace nelvo {

namespace {

using text::put;
using text::put_digits;
using text::put_grouped;
using text::put_number;

// A line a file on standard error, standard output as it is; also for the
// file in progress when a signal ends the program.
struct {
  char name[512];
  int64_t announced;
  int64_t moved;
  double start;
  volatile bool open;
} in_progress;

// The verbose line of the file in progress, ending in tail. Made without
// allocation or stdio: a signal handler writes it too.
void write_verbose_line(const char* tail) {
  static char line[1024];
  char *at = line, *end = line + sizeof line;
  double seconds = clock_seconds() - in_progress.start;
  long long millis = std::llround(seconds * 1000);
  long long tenths = seconds > 0 ? std::llround(double(in_progress.moved) / 1024.0 / seconds * 10) : 0;
  at = put(at, end, in_progress.name);
  at = put(at, end, ": ");
  at = put_number(at, end, in_progress.moved);
  at = put(at, end, " of ");
  at = put_number(at, end, in_progress.announced);
  at = put(at, end, " bytes in ");
  at = put_number(at, end, millis / 1000);
  at = put(at, end, ".");
  at = put_number(at, end, millis % 1000, 3);
  at = put(at, end, " s, ");
  at = put_number(at, end, tenths / 10);
  at = put(at, end, ".");
  at = put_number(at, end, tenths % 10);
  at = put(at, end, " KB/s, ");
  at = put(at, end, com_mode ? "new" : "old");
  at = put(at, end, " mode, ");
  at = put_port_name(at, end);
  at = put(at, end, ", backend ");
  at = put(at, end, backend_name());
  at = put(at, end, ", slowest answer ");
  at = put_grouped(at, end, slowest_answer);
  at = put(at, end, " of ");
  at = put_grouped(at, end, byte_budget);
  at = put(at, end, " reads");
  at = put(at, end, tail);
  host_line(line, size_t(at - line));
}

void verbose_begins(const char* name, int64_t announced) {
  std::snprintf(in_progress.name, sizeof in_progress.name, "%s", text::shown(name).c_str());
  in_progress.announced = announced;
  in_progress.moved = 0;
  in_progress.start = clock_seconds();
  in_progress.open = true;
  slowest_answer = 0;
}

void verbose_moved(int64_t moved) { in_progress.moved = moved; }

void verbose_ends(const char*, int64_t moved, int64_t) {
  in_progress.open = false;
  in_progress.moved = moved;
  write_verbose_line("");
}

// At a signal (or any other end) in the middle of a file.
void verbose_cut_short() {
  if (!in_progress.open) return;
  in_progress.open = false;
  write_verbose_line(", ended by a signal");
}

const file_reporter verbose_reporter = {verbose_begins, verbose_moved, verbose_ends};

}  // namespace

void start_verbose() {
  set_file_reporter(&verbose_reporter);
  on_every_exit(verbose_cut_short);
  if (!keys_readable())
    con_error("in the background: no key is read, so Esc cannot end the wait; --wait=SECONDS bounds it");
}

}  // namespace nelvo
