// Fuzzing what the program reads from its user: the command-word reader
// (standard input as a pipe), the port number of the command line, and the
// host options. The first byte chooses which.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/options.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "transfer/files.h"

using namespace nelvo;

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fuzz_words: %s\n", what);
  std::abort();
}

// The words are those of the input, split at white space: each of up to
// 127 bytes comes whole, each longer one is reported and none is cut.
void words(const std::string& input) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return;
  // All of the input is in the pipe before the first read: a pipe as large
  // as it, since the writer is this same thread.
  if (input.size() > 65536) fcntl(pipe_ends[1], F_SETPIPE_SZ, int(input.size()));
  if (write(pipe_ends[1], input.data(), input.size()) != ssize_t(input.size()))
    broken("the input does not fit a pipe");
  close(pipe_ends[1]);
  dup2(pipe_ends[0], 0);
  close(pipe_ends[0]);
  reset_console_input();
  std::vector<std::string> expected;
  std::string current;
  for (char c : input + " ") {
    if (std::isspace((unsigned char)c)) {
      if (!current.empty()) expected.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  char word[file_name_size];
  size_t count = 0;
  for (;; ++count) {
    word_result got = read_word(word, sizeof word);
    if (got == word_result::end) break;
    if (count >= expected.size()) broken("more words than the input holds");
    const std::string& want = expected[count];
    if (want.size() > 127) {
      if (got != word_result::too_long) broken("a long word not reported");
    } else if (got != word_result::word || want != std::string(word, want.size()) ||
               word[want.size()] != 0) {
      broken("a word not as written");
    }
  }
  if (count != expected.size()) broken("words lost");
}

// The port the number as written asks for: accepted by a table of k ports
// exactly when it is one of 1 to k, however many digits it has.
void port_argument(const std::string& input) {
  size_t at = 0;
  while (at < input.size() && (input[at] == ' ' || (input[at] >= '\t' && input[at] <= '\r'))) ++at;
  bool negative = at < input.size() && input[at] == '-';
  if (at < input.size() && (input[at] == '+' || input[at] == '-')) ++at;
  while (at < input.size() && input[at] == '0') ++at;
  size_t end = at;
  while (end < input.size() && std::isdigit((unsigned char)input[end])) ++end;
  std::string digits = input.substr(at, end - at);
  int number = port_number(input.c_str());
  for (int ports = 1; ports <= 4; ++ports) {
    bool wanted = !negative && digits.size() == 1 && digits[0] - '0' <= ports;
    if ((number >= 1 && number <= ports) != wanted) broken("a port number not as written");
  }
}

void options_argv(const std::string& input) {
  std::vector<std::string> parts{"nelvo"};
  std::string part;
  for (char c : input) {
    if (c == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::vector<char*> argv;
  for (auto& p : parts) argv.push_back(p.data());
  argv.push_back(nullptr);
  host_options options;
  std::vector<int> arguments;
  std::string error;
  if (parse_host_options(int(parts.size()), argv.data(), options, arguments, error)) {
    // The program's own arguments come in order. A word left out is an
    // option, the "--" that ends them, or the value of the option before
    // it; a word taken that is written as an option comes after a "--"
    // that was left out.
    auto taken = [&](int i) { return std::find(arguments.begin(), arguments.end(), i) != arguments.end(); };
    int last = 0;
    for (int i : arguments) {
      if (i <= last || i >= int(parts.size())) broken("the arguments out of order or range");
      last = i;
    }
    bool ended = false;
    for (int i = 1; i < int(parts.size()); ++i) {
      const std::string& p = parts[size_t(i)];
      if (taken(i)) {
        if (looks_like_option(p.c_str()) && !ended) broken("an option taken as an argument");
        continue;
      }
      const std::string& before = parts[size_t(i) - 1];
      bool a_value = i > 1 && !taken(i - 1) && looks_like_option(before.c_str()) &&
                     before.find('=') == std::string::npos;
      if (p == "--") ended = true;  // or a value: the check after it is only weaker
      if (!looks_like_option(p.c_str()) && p != "--" && !a_value) broken("an argument lost");
    }
  } else if (error.empty()) {
    broken("a refused option without a cause");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;  // a pipe holds it whole
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: words(input); break;
    case 1: port_argument(std::string(input.c_str())); break;  // up to a zero, as argv
    default: options_argv(input); break;
  }
  return 0;
}
