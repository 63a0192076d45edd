// The download in-process: what it leaves open once it is over.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fake_io.h"
#include "platform/dosfs.h"
#include "support.h"
#include "transfer/download.h"
#include "transfer/files.h"

namespace nelvo::test {
namespace {

// The directory of the request is held open for the download's files, and
// given back when it ends, whether it ended well or not.
TEST(download, leaves_no_descriptor_open) {
  scratch_dir d;
  std::filesystem::create_directories(d / "down");
  map_drive('F', d.path());
  struct cas {
    const char* name;
    std::string from_unit;
    int result;
  };
  const cas cases[] = {
      {"a file", std::string("\x01") + record(3, "A", "TXT") + "abc", 0},
      {"cut in its data", std::string("\x01") + record(3, "A", "TXT") + "a", -1},
  };
  for (const cas& c : cases) {
    memory_link link;
    link.turn_after = 15;  // the download header and the name field
    link.to_pc = c.from_unit;
    emulated_port p({unit_mode::old_mode}, &link);
    std::snprintf(file_name, file_name_size, "/F:\\DOWN\\A.TXT");
    long before = open_files();
    testing::internal::CaptureStdout();
    int result = open_recive();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(open_files(), before) << c.name;
  }
  unmap_drives();
}

}  // namespace
}  // namespace nelvo::test
