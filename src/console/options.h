// The host options, which come before the program's own arguments.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/unit.h"

namespace nelvo {

enum class backend { automatic, direct, ppdev, emulate };

struct host_options {
  backend use = backend::automatic;
  std::string emulate_dir;
  std::array<uint16_t, 4> ports = {0x378, 0, 0, 0};
  bool ports_given = false;  // --ports: direct I/O and the emulated cable take these
  long unit_at = -1;  // -1: the first word
  unit_options unit;
  std::string unit_reply;
  long io_delay = 0;
  std::string trace;
  std::vector<std::pair<char, std::string>> drives;
  long wait = 0;  // seconds; 0: the connect-wait loop waits for ever
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Reads the host options from argv; first_argument is set to the index of
// the program's first own argument. False with the cause in error.
bool parse_host_options(int argc, char** argv, host_options& options, int& first_argument,
                        std::string& error);

extern const char usage_text[];

}  // namespace nelvo
