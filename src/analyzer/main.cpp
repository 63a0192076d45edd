// nelvo-trace: reads a register trace and prints what crossed the cable.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "analyzer/decoder.h"
#include "analyzer/qemu_trace.h"
#include "analyzer/vcd.h"

namespace {

const char usage[] =
    "usage: nelvo-trace [--qemu[=BASE]] [--base=BASE] [--vcd=OUT [--no-vectors]] [FILE]\n"
    "       nelvo-trace --from-qemu[=BASE] [FILE]\n"
    "  prints what a register trace (nelvo --trace, or QEMU's parallel-port\n"
    "  trace events with --qemu) shows crossing the cable, one line an event;\n"
    "  --from-qemu only turns QEMU's events into a register trace;\n"
    "  --vcd=OUT writes the port's lines as a Value Change Dump instead (-: standard output),\n"
    "  the data and nibble lines also as a byte and a nibble; --no-vectors: the lines alone,\n"
    "  for libsigrok 0.5 (Debian 12's sigrok-cli and PulseView), which stops at a vector\n"
    "  -h, --help; -V, --version\n";

const char* vcd_path = nullptr;  // --vcd=OUT
bool vcd_vectors = true;         // --no-vectors: the lines alone

// Decodes a trace, or turns it into a VCD file; false, with the cause on
// standard error, when a line of it is no access or the file cannot be
// written.
bool decode(std::istream& in, const char* name, uint16_t base) {
  std::ostringstream events;
  size_t bad = vcd_path ? nelvo::trace_to_vcd(in, events, base, vcd_vectors) : nelvo::decode_trace(in, events, base);
  if (bad != 0) {
    std::fprintf(stderr, "nelvo-trace: %s:%zu: not a line of a register trace\n", name, bad);
    return false;
  }
  if (!vcd_path) {
    std::cout << events.str();
    return true;
  }
  // "-": standard output.
  if (std::strcmp(vcd_path, "-") == 0) {
    std::cout << events.str();
    return bool(std::cout.flush());
  }
  std::ofstream out(vcd_path, std::ios::binary);
  out << events.str();
  if (!out.flush()) {
    std::fprintf(stderr, "nelvo-trace: cannot write %s: %s\n", vcd_path, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long qemu_base = -1, base = 0;
  bool convert_only = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--qemu") == 0 || std::strcmp(arg, "--from-qemu") == 0) {
      qemu_base = 0x378;
      convert_only = arg[2] == 'f';
    } else if (std::strncmp(arg, "--qemu=", 7) == 0) {
      qemu_base = std::strtol(arg + 7, nullptr, 0);
    } else if (std::strncmp(arg, "--from-qemu=", 12) == 0) {
      qemu_base = std::strtol(arg + 12, nullptr, 0);
      convert_only = true;
    } else if (std::strncmp(arg, "--vcd=", 6) == 0 && arg[6]) {
      vcd_path = arg + 6;
    } else if (std::strcmp(arg, "--no-vectors") == 0) {
      vcd_vectors = false;
    } else if (std::strncmp(arg, "--base=", 7) == 0) {
      base = std::strtol(arg + 7, nullptr, 0);
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      std::printf("nelvo-trace %s\n", NELVO_VERSION);
      return 0;
    } else if (arg[0] != '-' && !path) {
      path = arg;
    } else {
      std::fprintf(stderr, "nelvo-trace: unknown option %s; nelvo-trace --help lists them\n", arg);
      return 2;
    }
  }
  std::ifstream file;
  if (path) {
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "nelvo-trace: cannot read %s: %s\n", path, std::strerror(errno));
      return 2;
    }
  }
  std::istream& in = path ? static_cast<std::istream&>(file) : std::cin;
  const char* name = path ? path : "(standard input)";
  if (qemu_base < 0) return decode(in, name, uint16_t(base)) ? 0 : 2;
  if (convert_only) {
    nelvo::qemu_to_trace(in, std::cout, uint16_t(qemu_base));
    return 0;
  }
  std::stringstream trace;
  nelvo::qemu_to_trace(in, trace, uint16_t(qemu_base));
  return decode(trace, name, uint16_t(qemu_base)) ? 0 : 2;
}
