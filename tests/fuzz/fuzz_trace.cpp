// Fuzzing nelvo-trace's readers of a trace: the decoder, the dump, the
// plot and the comparison of two traces, on the fuzzer's bytes as a trace.
// The first byte chooses which. Each run checks what every input must
// give: a bad line named by a number within the input, every decoded count
// within what the input holds, a dump whose stamps strictly increase, and
// a comparison of a trace with itself that agrees.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/decoder.h"
#include "analyzer/plot.h"
#include "analyzer/trace_diff.h"
#include "analyzer/vcd.h"

using namespace nelvo;

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fuzz_trace: %s\n", what);
  std::abort();
}

size_t lines_in(const std::string& input) {
  size_t lines = 0;
  for (char c : input) lines += c == '\n';
  return lines + (!input.empty() && input.back() != '\n');
}

// The line a reader refused: none (0), or one of the input's.
void refused_within(size_t bad, const std::string& input) {
  if (bad > lines_in(input)) broken("a bad line beyond the input's last");
}

void decode(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream told;
  std::vector<wait_answers> answers;
  const size_t bad = decode_trace(in, told, 0, {nullptr, &answers});
  refused_within(bad, input);
  if (bad != 0) return;
  for (const wait_answers& k : answers) {
    uint64_t counted = 0;
    for (uint64_t n : k.ran_out_by_width) counted += n;
    if (counted != k.ran_out) broken("the waits that ran out counted two ways differ");
  }
  std::ostringstream plot;
  write_plot(plot, answers);
  if (plot.str().find("<svg") == std::string::npos) broken("a plot with no svg");
}

// Every "#N" stamp of the dump greater than the one before.
void dump(const std::string& input, bool vectors) {
  std::istringstream scan(input);
  const lines_read read = unit_lines_read(scan);
  std::istringstream in(input);
  std::ostringstream out;
  const size_t bad = trace_to_vcd(in, out, 0, vectors, nullptr, &read);
  refused_within(bad, input);
  if (bad != 0) return;
  std::istringstream dumped(out.str());
  bool first = true;
  unsigned long long last = 0;
  for (std::string line; std::getline(dumped, line);) {
    if (line.empty() || line[0] != '#') continue;
    const unsigned long long stamp = std::strtoull(line.c_str() + 1, nullptr, 10);
    if (!first && stamp <= last) broken("a stamp of the dump that does not increase");
    first = false;
    last = stamp;
  }
}

// The input beside itself agrees; split at its first NUL, its two parts
// are compared as two traces, whatever they hold.
void compare(const std::string& input) {
  std::istringstream a(input), b(input);
  const trace_comparison same = compare_traces(a, b, "A", "B", 0);
  if (same.bad_trace < 0 && same.differ) broken("a trace differs from itself");
  const size_t cut = input.find('\0');
  if (cut == std::string::npos) return;
  std::istringstream first(input.substr(0, cut)), second(input.substr(cut + 1));
  const trace_comparison c = compare_traces(first, second, "A", "B", 0);
  if (c.bad_trace >= 0) refused_within(c.bad_line, c.bad_trace == 0 ? input.substr(0, cut) : input.substr(cut + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: decode(input); break;
    case 1: dump(input, false); break;
    case 2: dump(input, true); break;
    default: compare(input); break;
  }
  return 0;
}
