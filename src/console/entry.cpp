#include "console/entry.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console/check.h"
#include "console/host.h"
#include "console/lines_view.h"
#include "console/options.h"
#include "console/verbose.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "platform/privilege.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/shown.h"
#include "transfer/download.h"
#include "transfer/files.h"
#include "transfer/report.h"
#include "transfer/upload.h"

namespace nelvo {

unsigned char ext_cmd;

namespace {

const char banner[] = "---------- PC to Nelvo upload/download program version 2.0 ----------\n";
const char prompt[] = "Command [out(file)] [in(/file)] [quit] : ";
const char too_long[] = "command too long, at most 127 characters !!!\a\n";

constexpr int usage_status = 2;  // a command line that asks for nothing it can do

void upper_case(char* word) {
  for (; *word; ++word)
    if (*word >= 'a' && *word <= 'z') *word = char(*word - 'a' + 'A');
}

// Runs the operation the word in file_name asks for; true when it moved
// everything.
bool dispatch() {
  const bool moved = file_name[0] == '/' ? open_recive() == 0 : open_transfer() == 1;
  set_operation("");
  return moved;
}

// The check with the options of this run, for the way out of a failure of
// the link.
std::string check_advice(const host_options& options) {
  std::string command = "nelvo";
  for (const std::string& word : options.reach) command.append(" ").append(text::shell_word(word));
  return command.append(" --check ").append(std::to_string(sel_port)).append(" tells what the port, the cable and the unit do");
}

int status_of(bool moved_everything) { return moved_everything ? 0 : 255; }

int command_line(const char* word) {
  if (std::strlen(word) >= file_name_size) {
    con_print(too_long);
    return 255;
  }
  std::strcpy(file_name, word);
  upper_case(file_name);
  return status_of(dispatch());
}

int command_loop() {
  for (;;) {
    expect_words();
    con_print("\n");
    if (com_mode == 1) con_print("*");
    con_print(prompt);
    word_result got = read_word(file_name, file_name_size);
    if (got == word_result::end) return 0;
    if (got == word_result::too_long) {
      con_print(too_long);
      continue;
    }
    upper_case(file_name);
    if (std::strcmp(file_name, "Q") == 0 || std::strcmp(file_name, "QUIT") == 0) return 0;
    dispatch();
  }
}

// The directory (with its last slash) and the name of --download=DIR/NAME.
std::pair<std::string, std::string> download_parts(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// --upload=FILE or --download=DIR/NAME: one operation on Linux paths;
// true when it moved everything.
bool host_path_operation(const host_operation& op) {
  if (op.upload) return upload_file(op.path.c_str()) == 1;
  const auto [directory, name] = download_parts(op.path);
  return download_into(directory.c_str(), name.c_str()) == 0;
}

// Whether its local side lets the operation begin; its texts printed when not.
bool host_path_ready(const host_operation& op) {
  if (op.upload) return upload_file_ready(op.path.c_str());
  const auto [directory, name] = download_parts(op.path);
  return download_ready(directory.c_str(), name.c_str());
}

// The operation as the user gave it.
std::string as_given(const host_operation& op) { return (op.upload ? "--upload=" : "--download=") + op.path; }

// What a failure that ends the program during operation `at` leaves undone.
std::string not_done(const std::vector<host_operation>& operations, size_t at) {
  std::string left;
  for (size_t k = at + 1; k < operations.size(); ++k) {
    if (!left.empty()) left += ", ";
    left += as_given(operations[k]);
  }
  return left.empty() ? "" : "; not done: " + text::shown(left.c_str());
}

// Every operation given, in order, as interactive mode would do them one
// after the other: 0 only when each moved everything. None begins unless
// the local side of every one lets it (files, directories, names).
int host_path_operations(const std::vector<host_operation>& operations) {
  for (const host_operation& op : operations) {
    if (host_path_ready(op)) continue;
    if (operations.size() > 1)
      con_error(text::shown((as_given(op) + " cannot be done, so none of the " + std::to_string(operations.size()) +
                             " operations ran").c_str()));
    return 255;
  }
  bool all = true;
  for (size_t at = 0; at < operations.size(); ++at) {
    set_failure_note(not_done(operations, at));
    all = host_path_operation(operations[at]) && all;
    set_operation("");
  }
  set_failure_note("");
  return status_of(all);
}

// A --download whose last component is a directory here would ask the
// unit for a file of that name: the user meant the directory.
bool download_names_a_directory(const host_options& options, std::string& error) {
  for (const host_operation& op : options.operations) {
    struct stat st;
    if (op.upload || op.path.empty() || op.path.back() == '/' || stat(op.path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    error = "--download=" + op.path + ": " + op.path + " is a directory here; --download=" + op.path +
            "/ asks the unit for every file into it, --download=" + op.path + "/NAME for one";
    return true;
  }
  return false;
}

}  // namespace

int run_transfers(const host_options& options, const host_paths& paths, const std::vector<int>& arguments,
                  char** argv) {
  std::string error;
  // A --download that names a directory here is a usage error, said before
  // anything else, as every other; looked at with the user's own rights,
  // which an elevation tool or a privileged install has only once the port
  // is open.
  const bool own_rights = !elevated_for_a_user();
  if (own_rights && download_names_a_directory(options, error)) {
    con_error(text::shown(error.c_str()));
    return usage_status;
  }
  // With no way to a port the table lists none: the program's own texts
  // say so, and then the cause.
  const bool reached = open_host(options, paths, error);
  set_wait_limit(options.wait);
  set_quiet(options.quiet);
  if (options.verbose) start_verbose();
  const bool host_paths_given = !options.operations.empty();

  get_port();
  con_print(banner);
  if (max_port == 0) {
    con_print("no printer port can be use !!!\n");
    con_error(reached ? no_port_listed(options) : error);
    return 255;
  }
  // A port number and a command, or (with --upload or --download) a port
  // number alone, make command-line mode.
  ext_cmd = arguments.size() >= (host_paths_given ? 1u : 2u);
  if (ext_cmd) {
    sel_port_word = argv[arguments[0]];
    sel_port = port_number(sel_port_word);
    port_ext();
  } else {
    port_select();
  }
  open_port(options, port[sel_port - 1]);
  init_port();
  link_advice = check_advice(options);
  if (host_paths_given) {
    if (!own_rights && download_names_a_directory(options, error)) {
      con_error(text::shown(error.c_str()));
      return usage_status;
    }
    return host_path_operations(options.operations);
  }
  return ext_cmd ? command_line(argv[arguments[1]]) : command_loop();
}

int nelvo_main(int argc, char** argv) {
  open_standard_descriptors();
  say_endings_by_signal();
  console_open();
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit makes a write fail, not the program
  host_options options;
  std::vector<int> arguments;
  std::string error;
  if (!parse_host_options(argc, argv, options, arguments, error)) {
    con_error(text::shown(error.c_str()));  // one line, whatever the option held
    return usage_status;
  }
  if (options.help) {
    con_print("%s", usage_text().c_str());
    return 0;
  }
  if (options.version) {
    con_print("nelvo %s\n", NELVO_VERSION);
    return 0;
  }
  if (options.trace == "-") trace_on_standard_error();
  // Whom nelvo runs for is settled before anything is opened.
  if (!check_invoker(error)) host_failure(error);
  const char* port_word = arguments.empty() ? nullptr : argv[arguments[0]];
  // A trace that could not be written whole makes no run a success.
  if (options.mode != run_mode::transfer) {
    const int status = options.mode == run_mode::check ? check_port(options, host_paths{}, port_word)
                                                       : show_lines(options, host_paths{}, port_word);
    return close_trace() || status != 0 ? status : 1;
  }
  const int status = run_transfers(options, host_paths{}, arguments, argv);
  return close_trace() || status != 0 ? status : 255;
}

}  // namespace nelvo
