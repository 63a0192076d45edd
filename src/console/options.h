// The host options, read by getopt_long: --opt=VALUE or --opt VALUE, a
// unique prefix of a name, anywhere before "--" (the first argument that is
// none ends them when POSIXLY_CORRECT is set), -h, -V; every word before
// "--" that begins with "-" and one more character is an option.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/cable.h"

namespace nelvo {

// How the port is reached: the kind of the backend put in force.
enum class backend_kind { automatic, direct, ppdev, emulate };

// What the run does: move files (the DOS program's way, or --upload and
// --download), --check, or --lines.
enum class run_mode { transfer, check, lines };

// One operation on a Linux path: --upload=FILE or --download=DIR/NAME.
struct host_operation {
  bool upload;
  std::string path;
};

struct host_options {
  backend_kind use = backend_kind::automatic;
  std::string emulate_dir;
  std::array<uint16_t, 4> ports = {0x378, 0, 0, 0};
  bool ports_given = false;  // --ports: direct I/O and the emulated cable take these
  long unit_at = -1;  // -1: the first word
  unit_options unit;
  std::string unit_reply;
  std::string unit_hook;
  long io_delay = 0;
  std::string trace;
  bool trace_time = false;  // each trace line followed by the time at its end
  std::vector<std::pair<char, std::string>> drives;
  double wait = 0;  // seconds; 0: the connect-wait loop waits for ever
  bool verbose = false;
  bool quiet = false;  // no spinner steps and no dots
  run_mode mode = run_mode::transfer;
  // --check --round-trip[=NAME]: and a pattern file NAME up and back.
  bool round_trip = false;
  std::string round_trip_name = "NELVO-RT.PAT";
  cable_faults cable;  // the emulated cable's faults
  std::vector<host_operation> operations;  // in the order given
  // The options as given that say how the port is reached and what is on
  // the cable ("--ppdev", "--emulate=unit"): a check with them looks at
  // the same port, cable and unit.
  std::vector<std::string> reach;
  bool help = false;
  bool version = false;
};

// Reads the host options from argv and gives the indexes of the program's
// own arguments, in order. False with the cause in error: the option, its
// value and why, in one line.
bool parse_host_options(int argc, char** argv, host_options& options, std::vector<int>& arguments,
                        std::string& error);

// Whether an argument is written as an option (and so is taken as one
// before "--"): "-" and at least one more character.
bool looks_like_option(const char* arg);

// --help: the forms of the command line, then a line an option.
std::string usage_text();

}  // namespace nelvo
