/*
 * Makes a directory with a unique name for a test and reads and writes whole files as raw bytes.
 * The constructor creates the directory under $TMPDIR, or /tmp when that is unset or empty, and
 * the destructor removes the tree, so its files last as long as the object.
 */
#include "scratch.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nelvo::test {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nelvo-test-XXXXXX";
  path_ = mkdtemp(templ.data());
}

scratch_dir::~scratch_dir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string pattern_bytes(size_t size, unsigned seed) {
  std::string bytes(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = char(x >> 16);
  }
  return bytes;
}

long open_files() { return long(std::distance(fs::directory_iterator("/proc/self/fd"), {})); }

}  // namespace nelvo::test
