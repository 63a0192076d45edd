// nelvo-trace: reads a register trace and prints what crossed the cable.
#include <ext/stdio_filebuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/decoder.h"
#include "analyzer/gtkw.h"
#include "analyzer/plot.h"
#include "analyzer/qemu_trace.h"
#include "analyzer/trace_diff.h"
#include "analyzer/vcd.h"
#include "platform/host_files.h"
#include "text/option_table.h"
#include "text/shown.h"

namespace {

struct arguments;
// A mode of the program: the function that runs it.
using mode = int (*)(const arguments&);
int decode(const arguments& a);

// What the command line asks for.
struct arguments {
  mode run = decode;
  bool qemu = false;        // the input is QEMU's events
  uint16_t qemu_base = 0x378;
  uint16_t base = 0;        // 0: the first write tells it
  std::string out;          // --vcd=OUT, --plot=OUT.svg
  bool vectors = false;     // --vectors: the data byte and the nibble too
  std::string gtkw;         // --gtkw=FILE: a GTKWave save file for the dump
  std::vector<std::string> traces;
  bool help = false, version = false;
};

// --- Input and output, as the user's own tools take them ---

// A file the user names, read through no other user's link in a shared
// directory, never a FIFO or a device; standard input for none or "-".
struct input {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer;
  std::unique_ptr<std::istream> stream;
  std::string name;
  std::istream& in() { return stream ? *stream : std::cin; }
};

bool open_input(const std::string* path, input& file) {
  if (path && *path == "-") path = nullptr;
  file.name = path ? *path : "(standard input)";
  if (!path) return true;
  std::string error;
  int fd = nelvo::open_user_input(*path, error);
  if (fd < 0) {
    std::fprintf(stderr, "nelvo-trace: cannot read %s\n", error.c_str());
    return false;
  }
  file.buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in);
  file.stream = std::make_unique<std::istream>(file.buffer.get());
  return true;
}

// The dump or picture, written as it is made: standard output for "-",
// else a file for the user alone (it holds every byte of the trace).
struct output {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer;
  std::unique_ptr<std::ostream> stream;
  std::string name;
  std::ostream& out() { return stream ? *stream : std::cout; }
};

bool open_output(const std::string& path, output& file) {
  file.name = path;
  if (path == "-") return true;
  std::string error;
  int fd = nelvo::open_private_output(path, error, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "nelvo-trace: cannot write %s\n", error.c_str());
    return false;
  }
  file.buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out);
  file.stream = std::make_unique<std::ostream>(file.buffer.get());
  return true;
}

// Whether every byte went out; said when not.
bool close_output(output& file) {
  errno = 0;
  bool written = bool(file.out().flush());
  if (file.buffer) written = file.buffer->close() != nullptr && written;
  if (!written) std::fprintf(stderr, "nelvo-trace: cannot write %s: %s\n", file.name.c_str(),
                             std::strerror(errno ? errno : EIO));
  return written;
}

bool no_trace_line(const std::string& name, size_t line) {
  if (line == 0) return false;
  std::fprintf(stderr, "nelvo-trace: %s:%zu: not a line of a register trace\n", name.c_str(), line);
  return true;
}

// The register trace to read: the file as it stands, or QEMU's events
// turned into one as they are read.
struct trace_input {
  input file;
  std::unique_ptr<nelvo::qemu_trace_source> converted;
  std::unique_ptr<std::istream> stream;
  std::istream& in() { return stream ? *stream : file.in(); }
};

bool open_trace(const arguments& a, trace_input& t) {
  if (!open_input(a.traces.empty() ? nullptr : &a.traces[0], t.file)) return false;
  if (a.qemu) {
    t.converted = std::make_unique<nelvo::qemu_trace_source>(t.file.in(), a.qemu_base);
    t.stream = std::make_unique<std::istream>(t.converted.get());
  }
  return true;
}

uint16_t base_of(const arguments& a) { return a.base ? a.base : a.qemu ? a.qemu_base : 0; }

// --- One function a mode ---

int decode(const arguments& a) {
  trace_input t;
  if (!open_trace(a, t)) return 2;
  return no_trace_line(t.file.name, nelvo::decode_trace(t.in(), std::cout, base_of(a))) ? 2 : 0;
}

// The save file names the dump by its whole path, for GTKWave started
// anywhere.
bool write_gtkw(const arguments& a, const nelvo::dump_end& end) {
  output file;
  if (!open_output(a.gtkw, file)) return false;
  const std::string dump = a.out == "-" ? "" : std::filesystem::absolute(a.out).string();
  nelvo::write_gtkw(file.out(), dump, a.vectors, end);
  return close_output(file);
}

// A trace read twice: a file from its start again; from a pipe (or QEMU's
// events turned into a trace), a copy kept while it is read the first time,
// in a temporary file of the user's own, unlinked at once.
struct second_reading {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer;
  std::unique_ptr<std::istream> stream;
};

bool read_again(trace_input& t, const arguments& a, nelvo::lines_read& read, second_reading& again) {
  if (t.file.stream && !a.qemu) {
    read = nelvo::unit_lines_read(t.in(), base_of(a));
    t.in().clear();
    if (t.in().seekg(0)) return true;
  }
  const char* tmp = std::getenv("TMPDIR");
  const int dir = nelvo::open_directory(tmp && *tmp ? tmp : "/tmp");
  std::string name;
  const int fd = dir < 0 ? -1 : nelvo::create_temp_in(dir, ".nelvo-trace-", name);
  if (fd >= 0) unlinkat(dir, name.c_str(), 0);
  if (dir >= 0) close(dir);
  if (fd < 0) {
    std::fprintf(stderr, "nelvo-trace: cannot keep a copy of the trace to read it twice: %s; give the trace as a file\n",
                 std::strerror(errno));
    return false;
  }
  again.buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::out);
  again.stream = std::make_unique<std::iostream>(again.buffer.get());
  std::ostream copy(again.buffer.get());
  copy << t.in().rdbuf();
  if (!copy.flush() || again.buffer->pubseekpos(0) != 0) {
    std::fprintf(stderr, "nelvo-trace: cannot keep a copy of the trace to read it twice: %s\n", std::strerror(errno));
    return false;
  }
  read = nelvo::unit_lines_read(*again.stream, base_of(a));
  again.stream->clear();
  again.buffer->pubseekpos(0);
  return true;
}

int vcd(const arguments& a) {
  trace_input t;
  output file;
  if (!open_trace(a, t) || !open_output(a.out, file)) return 2;
  nelvo::lines_read read;
  second_reading again;
  if (!read_again(t, a, read, again)) return 2;
  std::istream& in = again.stream ? *again.stream : t.in();
  nelvo::dump_end end;
  const bool bad = no_trace_line(t.file.name, nelvo::trace_to_vcd(in, file.out(), base_of(a), a.vectors, &end, &read));
  if (!close_output(file) || bad) return 2;
  return a.gtkw.empty() || write_gtkw(a, end) ? 0 : 2;
}

int plot(const arguments& a) {
  trace_input t;
  if (!open_trace(a, t)) return 2;
  std::vector<nelvo::wait_answers> answers;
  std::ostream nowhere(nullptr);  // the events' text is not wanted
  if (no_trace_line(t.file.name, nelvo::decode_trace(t.in(), nowhere, base_of(a), {.answers = &answers}))) return 2;
  output file;
  if (!open_output(a.out, file)) return 2;
  nelvo::write_plot(file.out(), answers);
  return close_output(file) ? 0 : 2;
}

int from_qemu(const arguments& a) {
  trace_input t;
  if (!open_trace(a, t)) return 2;
  std::cout << t.in().rdbuf();
  return 0;
}

// 0 when the two agree, 1 when they differ, 2 when one cannot be read or
// holds a line that is no access.
int diff(const arguments& a) {
  input files[2];
  for (int k = 0; k < 2; ++k)
    if (!open_input(&a.traces[size_t(k)], files[k])) return 2;
  const nelvo::trace_comparison c =
      nelvo::compare_traces(files[0].in(), files[1].in(), a.traces[0], a.traces[1], a.base);
  if (c.bad_trace >= 0) return no_trace_line(files[c.bad_trace].name, c.bad_line), 2;
  std::cout << c.told;
  return c.differ ? 1 : 0;
}

// --- The options: one row each, a mode's row with the function that runs it ---

bool base_of(const std::string& text, uint16_t& base, std::string& why) {
  long long value = 0;
  if (!nelvo::text::whole_number(text, 1, 0xFFFD, value, why)) return false;
  base = uint16_t(value);
  return true;
}

bool output_of(arguments& a, mode m, const std::string& text, std::string& why) {
  if (text.empty()) return why = "needs a file (-: standard output)", false;
  a.out = text;
  a.run = m;
  return true;
}

using nelvo::text::takes;
using take = bool (*)(arguments&, const std::string& value, bool has_value, std::string& why);

struct trace_option {
  nelvo::text::option_row row;
  take set;
};

const nelvo::text::option_group one_mode{": one of them at a time"};
const nelvo::text::option_need a_dump{"vcd"};

const trace_option trace_options[] = {
    {{"qemu", takes::maybe_value, "BASE", "the input is QEMU's parallel-port trace events (port at BASE)"},
     [](arguments& a, const std::string& v, bool has, std::string& why) {
       a.qemu = true;
       return !has || base_of(v, a.qemu_base, why);
     }},
    {{"from-qemu", takes::maybe_value, "BASE", "only turn QEMU's events into a register trace", 0, &one_mode},
     [](arguments& a, const std::string& v, bool has, std::string& why) {
       a.qemu = true;
       a.run = from_qemu;
       return !has || base_of(v, a.qemu_base, why);
     }},
    {{"base", takes::value, "BASE", "the port's base address (else the first write tells it)"},
     [](arguments& a, const std::string& v, bool, std::string& why) { return base_of(v, a.base, why); }},
    {{"vcd", takes::value, "OUT", "the 17 lines as a Value Change Dump (-: standard output)", 0, &one_mode},
     [](arguments& a, const std::string& v, bool, std::string& why) { return output_of(a, vcd, v, why); }},
    {{"vectors", takes::nothing, "", "and D and the nibble as buses, for GTKWave", 0, nullptr, &a_dump},
     [](arguments& a, const std::string&, bool, std::string&) { return a.vectors = true; }},
    {{"no-vectors", takes::nothing, "", "the lines alone (the default)"},
     [](arguments& a, const std::string&, bool, std::string&) { return !(a.vectors = false); }},
    {{"gtkw", takes::value, "FILE", "and a GTKWave save file that shows the dump's lines", 0, nullptr, &a_dump},
     [](arguments& a, const std::string& v, bool, std::string& why) {
       if (v.empty()) return why = "needs a file", false;
       return a.gtkw = v, true;
     }},
    {{"plot", takes::value, "OUT.svg", "each kind of wait's answers beside its budget", 0, &one_mode},
     [](arguments& a, const std::string& v, bool, std::string& why) { return output_of(a, plot, v, why); }},
    {{"diff", takes::nothing, "", "GOOD BAD: the first difference of what crossed", 0, &one_mode},
     [](arguments& a, const std::string&, bool, std::string&) { return a.run = diff, true; }},
    {{"help", takes::nothing, "", "this text", 'h'},
     [](arguments& a, const std::string&, bool, std::string&) { return a.help = true; }},
    {{"version", takes::nothing, "", "the version", 'V'},
     [](arguments& a, const std::string&, bool, std::string&) { return a.version = true; }},
};

const std::vector<nelvo::text::option_row> rows = nelvo::text::rows_of(trace_options);

std::string usage() {
  return "usage: nelvo-trace [--qemu[=BASE]] [--base=BASE] [--vcd=OUT [--vectors] [--gtkw=FILE] | --plot=OUT.svg] [FILE]\n"
         "       nelvo-trace --from-qemu[=BASE] [FILE]\n"
         "       nelvo-trace [--base=BASE] --diff GOOD BAD\n"
         "  tells what a register trace (nelvo --trace, or QEMU's trace events with --qemu)\n"
         "  shows crossing the cable, one line an event; --diff: status 0 when the two agree,\n"
         "  1 when they differ, 2 on bad input\n" +
         nelvo::text::option_lines(rows);
}

// What the arguments say together beyond their rows; false with the
// refusal in error.
bool consistent(const arguments& a, std::string& error) {
  const bool two = a.run == diff;
  if (two && a.traces.size() != 2) return error = "--diff: takes two traces, GOOD and BAD", false;
  if (a.traces.size() > (two ? 2u : 1u)) return error = "one trace at a time; --diff compares two", false;
  if (two && a.qemu) return error = "--diff: compares two register traces, not QEMU's events", false;
  return true;
}

bool parse(int argc, char** argv, arguments& a, std::string& error) {
  std::vector<int> positions;
  auto take = [&](const nelvo::text::given_option& given, std::string& why) {
    return trace_options[given.row].set(a, given.value, given.has_value, why);
  };
  if (!nelvo::text::read_options(argc, argv, rows, "nelvo-trace", take, positions, error)) return false;
  for (int at : positions) a.traces.push_back(argv[at]);
  return a.help || a.version || consistent(a, error);
}

}  // namespace

int main(int argc, char** argv) {
  arguments a;
  std::string error;
  if (!parse(argc, argv, a, error)) {
    std::fprintf(stderr, "nelvo-trace: %s\n", nelvo::text::shown(error.c_str()).c_str());  // one line, whatever it held
    return 2;
  }
  if (a.help) return std::fputs(usage().c_str(), stdout), 0;
  if (a.version) return std::printf("nelvo-trace %s\n", NELVO_VERSION), 0;
  return a.run(a);
}
