/*
 * Passes transfer progress to an optional reporter and words failures for con_error. An operation
 * names itself through set_operation first, and report_failure puts that stored name before each
 * cause. A link failure adds the byte count and the wait in last_wait_failure, so it is reported
 * before another wait runs out.
 */
#include "transfer/report.h"

#include "link/wait_failure.h"
#include "platform/dosfs.h"
#include "platform/privilege.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "text/grouped.h"
#include "text/shown.h"

namespace nelvo {

namespace {
// Borrowed, not copied: the reporter must outlive its use here; null turns the three file calls
// into no-ops.
const file_reporter* current = nullptr;
std::string operation;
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

void report_file_error(const std::string& error) { con_error(with_rights_note(text::shown(error.c_str()))); }

void report_file_error(const std::string& path, const std::string& cause) {
  // Only the path is escaped; cause goes out as given.
  con_error(with_rights_note(text::shown(path.c_str()) + ": " + cause));
}

void set_operation(const std::string& what) {
  // Escaped once here, so the failure context below gets the same text.
  operation = text::shown(what);
  set_failure_context(operation);
}

void report_failure(const std::string& why) { con_error(operation + ": " + why); }

std::string failed_wait() {
  const wait_failure& w = last_wait_failure;
  if (!w.on) return "no wait ran out";
  return std::string("the wait for \"") + step_name(w.at) + "\" (" + w.on->name + (w.high ? " high" : " low") +
         ") missed " + (w.passes ? text::counted(w.reads, "pass", "passes") : text::counted(w.reads, "read", "reads"));
}

void report_link_failure(const std::string& part, int moved, int count, const char* verb,
                         const std::string& after) {
  // With moved 3, count 4 and verb "taken" this gives "3 of 4 bytes taken; "; count 0 leaves it
  // out.
  std::string bytes = count > 0 ? text::grouped(moved) + " of " + text::counted(count, "byte", "bytes") + " " + verb + "; " : "";
  report_failure(part + ": " + bytes + failed_wait() + (after.empty() ? "" : "; " + after) + link_way_out());
}

}  // namespace nelvo
