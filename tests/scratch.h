// The tests' scratch files: a directory of its own for each test, files
// read and written whole, made-up contents.
#pragma once
#include <cstddef>
#include <string>

namespace nelvo::test {

// A fresh directory, removed with everything in it at the end of the test.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Bytes 0, 1, 2, ... of a made-up file, different for each seed.
std::string pattern_bytes(size_t size, unsigned seed = 1);

// The open file descriptors of this process.
long open_files();

}  // namespace nelvo::test
