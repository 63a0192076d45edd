// nelvo-trace: reads a register trace and prints what crossed the cable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "analyzer/qemu_trace.h"

namespace {

const char usage[] =
    "usage: nelvo-trace --from-qemu[=BASE] [FILE]\n"
    "  turns QEMU's parallel-port trace events into a register trace\n";

}  // namespace

int main(int argc, char** argv) {
  long base = -1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--from-qemu") == 0)
      base = 0x378;
    else if (std::strncmp(argv[i], "--from-qemu=", 12) == 0)
      base = std::strtol(argv[i] + 12, nullptr, 0);
    else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    } else if (argv[i][0] != '-' && !path)
      path = argv[i];
    else {
      std::fprintf(stderr, "nelvo-trace: unknown option %s\n%s", argv[i], usage);
      return 2;
    }
  }
  if (base < 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::ifstream file;
  if (path) {
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "nelvo-trace: cannot read %s\n", path);
      return 2;
    }
  }
  nelvo::qemu_to_trace(path ? file : std::cin, std::cout, uint16_t(base));
  return 0;
}
