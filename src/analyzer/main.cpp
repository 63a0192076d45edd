// nelvo-trace: reads a register trace and prints what crossed the cable.
#include <ext/stdio_filebuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/decoder.h"
#include "analyzer/plot.h"
#include "analyzer/qemu_trace.h"
#include "analyzer/trace_diff.h"
#include "analyzer/vcd.h"
#include "platform/host_files.h"

namespace {

const char usage[] =
    "usage: nelvo-trace [--qemu[=BASE]] [--base=BASE] [--vcd=OUT [--vectors] | --plot=OUT.svg] [FILE]\n"
    "       nelvo-trace --from-qemu[=BASE] [FILE]\n"
    "       nelvo-trace [--base=BASE] --diff GOOD BAD\n"
    "  prints what a register trace (nelvo --trace, or QEMU's parallel-port\n"
    "  trace events with --qemu) shows crossing the cable, one line an event;\n"
    "  --from-qemu only turns QEMU's events into a register trace;\n"
    "  --vcd=OUT writes the port's 17 lines as a Value Change Dump instead (-: standard\n"
    "  output), which sigrok-cli, PulseView and GTKWave open; --vectors adds the data lines\n"
    "  as a byte D and the nibble lines as a nibble, for GTKWave's bus view (libsigrok 0.5,\n"
    "  Debian 12's sigrok-cli and PulseView, stops reading at a vector)\n"
    "  --plot=OUT.svg draws, for each kind of wait, how many reads its answers took beside\n"
    "  its budget (-: standard output)\n"
    "  --diff compares two traces by what crossed the cable (exchanges, modes, bytes) and\n"
    "  tells the first difference: status 0 when they agree, 1 when they differ, 2 on bad input\n"
    "  -h, --help; -V, --version\n";

const char* vcd_path = nullptr;  // --vcd=OUT
const char* plot_path = nullptr;  // --plot=OUT.svg
bool vcd_vectors = false;        // --vectors: the data byte and the nibble too
mode_t vcd_mode = 0600;          // the mode of the trace it comes from

bool write_all(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// Decodes a trace, or turns it into a VCD file; false, with the cause on
// standard error, when a line of it is no access or the file cannot be
// written.
bool decode(std::istream& in, const char* name, uint16_t base) {
  std::ostringstream events;
  std::vector<nelvo::wait_answers> answers;
  size_t bad = vcd_path ? nelvo::trace_to_vcd(in, events, base, vcd_vectors)
                        : nelvo::decode_trace(in, events, base, {.answers = &answers});
  if (bad != 0) {
    std::fprintf(stderr, "nelvo-trace: %s:%zu: not a line of a register trace\n", name, bad);
    return false;
  }
  if (plot_path) {
    events.str("");
    nelvo::write_plot(events, answers);
  }
  const char* out_path = vcd_path ? vcd_path : plot_path;
  if (!out_path) {
    std::cout << events.str();
    return true;
  }
  // "-": standard output.
  if (std::strcmp(out_path, "-") == 0) {
    std::cout << events.str();
    return bool(std::cout.flush());
  }
  // The dump holds every byte of the trace: it is made as private as the
  // trace it comes from.
  std::string error;
  int out = nelvo::open_private_output(out_path, error, vcd_mode);
  if (out < 0) {
    std::fprintf(stderr, "nelvo-trace: cannot write %s\n", error.c_str());
    return false;
  }
  const std::string text = events.str();
  bool written = write_all(out, text);
  int cause = errno;
  written = close(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "nelvo-trace: cannot write %s: %s\n", out_path, std::strerror(cause ? cause : errno));
    return false;
  }
  return true;
}

// A file the user names, read as the user's own tools read it: no other
// user's link in a shared directory, no FIFO or device. Its mode in mode.
struct input_file {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer;
  std::unique_ptr<std::istream> stream;
};
bool open_input(const char* path, input_file& file, mode_t* mode = nullptr) {
  std::string error;
  int fd = nelvo::open_user_input(path, error);
  if (fd < 0) {
    std::fprintf(stderr, "nelvo-trace: cannot read %s\n", error.c_str());
    return false;
  }
  struct stat st;
  if (mode && fstat(fd, &st) == 0) *mode = st.st_mode & 0777;
  file.buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in);
  file.stream = std::make_unique<std::istream>(file.buffer.get());
  return true;
}

// --diff: 0 when the two agree, 1 when they differ, 2 when one cannot be
// read or holds a line that is no access.
int compare(const char* good, const char* bad, uint16_t base) {
  std::vector<nelvo::exchange> exchanges[2];
  const char* paths[2] = {good, bad};
  for (int k = 0; k < 2; ++k) {
    input_file file;
    if (!open_input(paths[k], file)) return 2;
    std::ostringstream ignored;
    if (size_t line = nelvo::decode_trace(*file.stream, ignored, base, {.exchanges = &exchanges[k]}); line != 0) {
      std::fprintf(stderr, "nelvo-trace: %s:%zu: not a line of a register trace\n", paths[k], line);
      return 2;
    }
  }
  bool differ = false;
  std::cout << nelvo::compare_exchanges(exchanges[0], exchanges[1], good, bad, differ);
  return differ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  long qemu_base = -1, base = 0;
  bool convert_only = false;
  const char* path = nullptr;
  const char* other = nullptr;  // --diff: the second trace
  bool diff = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--diff") == 0) {
      diff = true;
    } else if (std::strcmp(arg, "--qemu") == 0 || std::strcmp(arg, "--from-qemu") == 0) {
      qemu_base = 0x378;
      convert_only = arg[2] == 'f';
    } else if (std::strncmp(arg, "--qemu=", 7) == 0) {
      qemu_base = std::strtol(arg + 7, nullptr, 0);
    } else if (std::strncmp(arg, "--from-qemu=", 12) == 0) {
      qemu_base = std::strtol(arg + 12, nullptr, 0);
      convert_only = true;
    } else if (std::strncmp(arg, "--vcd=", 6) == 0 && arg[6]) {
      vcd_path = arg + 6;
    } else if (std::strncmp(arg, "--plot=", 7) == 0 && arg[7]) {
      plot_path = arg + 7;
    } else if (std::strcmp(arg, "--vectors") == 0) {
      vcd_vectors = true;
    } else if (std::strcmp(arg, "--no-vectors") == 0) {
      vcd_vectors = false;  // the default now; taken as it was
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
    } else if (arg[0] != '-' && !other) {
      other = arg;
    } else {
      std::fprintf(stderr, "nelvo-trace: unknown option %s; nelvo-trace --help lists them\n", arg);
      return 2;
    }
  }
  if (vcd_path && plot_path) {
    std::fprintf(stderr, "nelvo-trace: --vcd and --plot: one picture at a time\n");
    return 2;
  }
  if (diff) {
    if (!other || qemu_base >= 0 || vcd_path || plot_path) {
      std::fprintf(stderr, "nelvo-trace: --diff takes two traces, GOOD and BAD, and no --qemu, --vcd or --plot\n");
      return 2;
    }
    return compare(path, other, uint16_t(base));
  }
  if (other) {
    std::fprintf(stderr, "nelvo-trace: one trace at a time; --diff compares two\n");
    return 2;
  }
  input_file file;
  if (path && !open_input(path, file, &vcd_mode)) return 2;
  std::istream& in = path ? *file.stream : std::cin;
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
