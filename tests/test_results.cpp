// The results of the routines, exactly as the protocol states them: 0 when
// all went, -1 for a failure of the download, of a field or of the upload
// before its data, and the upload's 0, 1 and 2 after them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_io.h"
#include "platform/received_file.h"
#include "support.h"
#include "transfer/download.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/upload.h"

namespace nelvo::test {
namespace {

// A unit that takes `stall` bytes of each exchange (-1: all) and sends
// from_unit once the request is in.
struct download_case {
  const char* name;
  std::string word;
  std::string from_unit;
  long long stall;
  int result;
};

TEST(results, of_the_download_at_each_way_it_ends) {
  scratch_dir d;
  std::filesystem::create_directories(d / "down");
  std::filesystem::create_directories(d / "twice/x");
  std::filesystem::create_directories(d / "twice/X");
  write_file(d / "down/RO.TXT", "read-only");
  chmod((d / "down/RO.TXT").c_str(), 0444);
  map_drive('F', d.path());
  const std::string one = std::string("\x01") + record(3, "A", "TXT") + "abc";
  const download_case cases[] = {
      {"the file", "/F:\\DOWN\\A.TXT", one, -1, 0},
      {"nothing after the slash", "/", one, -1, -1},
      {"a path that does not fit", "/F:\\DOWN\\LONGNAMEXX.TXT", one, -1, -1},
      {"a directory two entries match", "/F:\\TWICE\\X\\A.TXT", one, -1, -1},
      {"the header", "/F:\\DOWN\\A.TXT", one, 2, -1},
      {"the request", "/F:\\DOWN\\A.TXT", one, 4 + 3, -1},
      {"check_sync", "/F:\\DOWN\\A.TXT", one, 4 + 10, -1},
      {"the file count", "/F:\\DOWN\\A.TXT", "", -1, -1},
      {"no file", "/F:\\DOWN\\A.TXT", std::string(1, '\0'), -1, -1},
      {"the record", "/F:\\DOWN\\A.TXT", one.substr(0, 6), -1, -1},
      {"a negative length", "/F:\\DOWN\\A.TXT", std::string("\x01") + record(0x80000000u, "A", "TXT"), -1, -1},
      {"a name no DOS file system holds", "/F:\\DOWN\\A.TXT", std::string("\x01") + record(1, "A/B", "") + "a", -1, -1},
      {"a file it may not replace", "/F:\\DOWN\\RO.TXT", std::string("\x01") + record(1, "RO", "TXT") + "a", -1, -1},
      {"the data", "/F:\\DOWN\\A.TXT", one.substr(0, 17), -1, -1},
  };
  for (const download_case& c : cases) {
    memory_link link;
    link.turn_after = 15;  // the download header and the name field
    link.to_pc = c.from_unit;
    emulated_port p({unit_mode::old_mode, 0, 0, c.stall}, &link);
    std::snprintf(file_name, file_name_size, "%s", c.word.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = open_recive();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << c.name;
  }
  unmap_drives();
}

// write_file: 0 when the file's bytes went into it, -1 at the first failure
// (a receive cut short, or the file not made safe).
TEST(results, of_write_file) {
  scratch_dir d;
  map_drive('F', d.path());
  struct cas {
    std::string from_unit;
    bool sync_fails;  // the file cannot be made safe on disk
    int result;
  };
  for (const cas& c : {cas{"abc", false, 0}, cas{"a", false, -1}, cas{"abc", true, -1}}) {
    const std::string& from_unit = c.from_unit;
    const int result = c.result;
    const safe_keeping before = keeping;
    if (c.sync_fails) keeping.sync = [](int) { return errno = EIO, -1; };
    memory_link link;
    link.turn_after = 1;
    link.to_pc = from_unit;
    emulated_port p({unit_mode::old_mode}, &link);
    ASSERT_EQ(sync_header(), 0);
    ASSERT_EQ(out_data(0x00), 0);  // a byte, after which the unit sends
    ASSERT_EQ(check_sync(), 0);
    std::string error;
    ASSERT_EQ(dos_open_target("F:\\", error), lookup::found);
    fptr = dos_create("A.TXT", error);
    ASSERT_NE(fptr, nullptr);
    file_len = 3;
    testing::internal::CaptureStdout();
    int got = nelvo::write_file(error);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, result) << from_unit;
    keeping = before;
    dos_close_target();
  }
  unmap_drives();
}

// The upload: -1 before its data, 0 when the file found would not open, 1
// when every byte went, 2 when they did not; and --upload and --download
// the same.
TEST(results, of_the_upload_and_of_the_operations_on_host_paths) {
  scratch_dir d;
  write_file(d / "DEMO.BIN", pattern_bytes(40000));
  write_file(d / "EMPTY.BIN", "");
  struct cas {
    const char* name;
    std::string path;
    long long stall;
    int result;
  };
  const cas cases[] = {
      {"every byte", d / "DEMO.BIN", -1, 1},
      {"an empty file", d / "EMPTY.BIN", -1, 1},
      {"no such file", d / "NONE.BIN", -1, -1},
      {"a name longer than 8", d / "LONGNAMEXX.BIN", -1, -1},
      {"the header", d / "DEMO.BIN", 3, -1},
      {"the length field", d / "DEMO.BIN", 5 + 2, -1},
      {"the name of the name field", d / "DEMO.BIN", 5 + 4 + 3, -1},
      {"the extension of the name field", d / "DEMO.BIN", 5 + 4 + 9, -1},
      {"the data", d / "DEMO.BIN", 5 + 4 + 11 + 100, 2},
  };
  for (const cas& c : cases) {
    for (bool host_path : {false, true}) {
      memory_link link;
      emulated_port p({unit_mode::old_mode, 0, 0, c.stall}, &link);
      std::snprintf(file_name, file_name_size, "%s", c.path.c_str());
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      int result = host_path ? upload_file(c.path.c_str()) : transfer();
      std::string out = testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, c.result) << c.name << (host_path ? " by host path" : "");
      // Each upload counts its blocks from 0, whatever came before it.
      if (c.result == 2) {
        EXPECT_TRUE(out.ends_with(".(0:65)\n")) << out;
      }
    }
  }
  // A name that is no 8.3 name: refused before the unit, -1 either way.
  memory_link link;
  emulated_port p({unit_mode::old_mode}, &link);
  testing::internal::CaptureStderr();
  EXPECT_EQ(upload_file((d / "long-name.bin").c_str()), -1);
  EXPECT_EQ(download_into(d.path().c_str(), "long-name.bin"), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(link.connections, 0);
}

// A download into a host directory gives it back when it ends, and a DOS
// request after it in the same process joins its own directory again.
TEST(results, a_download_by_host_path_leaves_nothing_for_the_next) {
  scratch_dir d;
  std::filesystem::create_directories(d / "down");
  map_drive('F', d.path());
  for (int round = 0; round < 2; ++round) {
    memory_link link;
    link.turn_after = 15;
    link.to_pc = std::string("\x01") + record(1, "A", "TXT") + "a";
    emulated_port p({unit_mode::old_mode}, &link);
    long before = open_files();
    testing::internal::CaptureStdout();
    int result = round == 0 ? download_into((d / "down").c_str(), "a.txt")
                            : (std::snprintf(file_name, file_name_size, "/F:\\DOWN\\A.TXT"), open_recive());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(open_files(), before) << round;
    EXPECT_EQ(out, round == 0 ? "total file=1\n" + d / "down/A.TXT <= recive .\n"
                              : "total file=1\nF:\\DOWN\\A.TXT <= recive .\n");
  }
  unmap_drives();
}

// A field that fails: -1, in the length field and in either part of the
// name field.
TEST(results, of_a_field_that_fails) {
  for (long long stall : {5LL, 5LL + 4 + 2, 5LL + 4 + 9}) {
    emulated_port p({unit_mode::old_mode, 0, 0, stall});
    ASSERT_EQ(sync_header(), 0);
    ASSERT_EQ(send_write_header(), 0);
    file_len = 40000;
    std::strcpy(file, "DEMO");
    std::strcpy(ext, ".BIN");
    int result = out_file_len();
    if (result == 0) result = out_file_name();
    EXPECT_EQ(result, -1) << stall;
  }
}

}  // namespace
}  // namespace nelvo::test
