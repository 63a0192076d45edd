// The upload when the file changes between the directory search and the read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fake_io.h"
#include "support.h"
#include "transfer/files.h"
#include "transfer/upload.h"

namespace nelvo::test {
namespace {

// A unit that changes the file on the PC once it has been found.
class changing_link : public memory_link {
 public:
  std::string path;
  std::string contents_then;
  void connected(byte_span& receive) override {
    memory_link::connected(receive);
    write_file(path, contents_then);
  }
};

struct change_case {
  const char* name;
  size_t size_before, size_then;
  const char* shown;
  int result;
};

TEST(upload, a_file_that_grows_or_shrinks_does_not_look_sent) {
  const change_case cases[] = {
      {"grows_within_a_block", 100, 200, " Error !\n\n", 2},
      {"grows_past_a_block", 40000, 70000, ". Error !\n\n", 2},
      // A read that gives nothing ends the loop with no message.
      {"shrinks", 40000, 100, ".\n", 2},
      {"shrinks_to_nothing", 100, 0, "\n", 2},
      {"stays", 40000, 40000, "..\n", 1},
  };
  for (const change_case& c : cases) {
    scratch_dir d;
    std::string path = d / "demo.bin";
    write_file(path, pattern_bytes(c.size_before));
    changing_link link;
    link.path = path;
    link.contents_then = pattern_bytes(c.size_then, 9);
    emulated_port p({unit_mode::old_mode}, &link);
    std::strcpy(file_name, path.c_str());
    long open_before = open_files();
    testing::internal::CaptureStdout();
    int result = transfer();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, path + " => transfer " + c.shown) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    // What went out is the size announced at most, never beyond it.
    EXPECT_LE(link.from_pc.size(), 20 + c.size_before) << c.name;
    // The file is closed, and no stale handle of it remains.
    EXPECT_EQ(open_files(), open_before) << c.name;
    EXPECT_EQ(fptr, nullptr) << c.name;
  }
}

}  // namespace
}  // namespace nelvo::test
