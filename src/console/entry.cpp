#include "console/entry.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "console/host.h"
#include "console/options.h"
#include "lines/fields.h"
#include "link/sync.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/port.h"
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

void upper_case(char* word) {
  for (; *word; ++word)
    if (*word >= 'a' && *word <= 'z') *word = char(*word - 'a' + 'A');
}

// Runs the operation the word in file_name asks for; true when it moved
// everything.
bool dispatch() {
  if (file_name[0] == '/') return open_recive() == 0;
  return open_transfer() == 1;
}

// --verbose: a line a file on standard error, standard output as it is.
double file_start = 0;

void verbose_begins() { file_start = clock_seconds(); }

void verbose_ends(const char* name, int64_t moved, int64_t announced) {
  double seconds = clock_seconds() - file_start;
  double rate = seconds > 0 ? double(moved) / 1024.0 / seconds : 0;
  std::fprintf(stderr, "nelvo: %s: %lld of %lld bytes in %.3f s, %.1f KB/s, %s mode, port %x (%s)\n",
               fields::shown(name).c_str(), (long long)moved, (long long)announced, seconds, rate,
               com_mode ? "new" : "old", port_adr, backend_name());
}

const file_reporter verbose_reporter = {verbose_begins, verbose_ends};

int command_line(const char* word) {
  if (std::strlen(word) >= file_name_size) {
    con_print(too_long);
    return 255;
  }
  std::strcpy(file_name, word);
  upper_case(file_name);
  return dispatch() ? 0 : 255;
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

}  // namespace

int port_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  if (value > INT_MAX) value = INT_MAX;
  return int(negative ? -value : value);
}

int nelvo_main(int argc, char** argv) {
  open_standard_descriptors();
  console_open();
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit makes a write fail, not the program
  host_options options;
  int first = 0;
  std::string error;
  if (!parse_host_options(argc, argv, options, first, error)) {
    std::fprintf(stderr, "nelvo: %s; nelvo --help lists the options\n", error.c_str());
    return 255;
  }
  if (options.help) {
    con_print("%s", usage_text);
    return 0;
  }
  if (options.version) {
    con_print("nelvo %s\n", NELVO_VERSION);
    return 0;
  }
  if (!open_host(options, host_paths{}, error)) host_failure(error);
  set_wait_limit(double(options.wait));
  if (options.verbose) set_file_reporter(&verbose_reporter);
  char** args = argv + first;
  int count = argc - first;

  get_port();
  con_print(banner);
  if (max_port == 0) {
    con_print("no printer port can be use !!!\n");
    return 255;
  }
  ext_cmd = count >= 2;
  if (ext_cmd) {
    sel_port = port_number(args[0]);
    port_ext();
  } else {
    port_select();
  }
  open_port(options, port[sel_port - 1]);
  init_port();
  return ext_cmd ? command_line(args[1]) : command_loop();
}

}  // namespace nelvo
