// DOS file semantics on the host: splitting and joining paths, names found
// whatever their case, the directory search, and safe creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dosfs.h"
#include "support.h"

namespace nelvo::test {
namespace {

TEST(fnsplit_, splits_into_drive_dir_name_and_ext) {
  struct cas {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const cas cases[] = {
      {"C:\\DOWN\\DEMO.BIN", "C:", "\\DOWN\\", "DEMO", ".BIN"},
      {"DEMO.BIN", "", "", "DEMO", ".BIN"},
      {"C:\\GAMES\\DEMO.BIN", "C:", "\\GAMES\\", "DEMO", ".BIN"},
      {"A/B\\C.D", "", "A/B\\", "C", ".D"},
      {"DOWN\\", "", "DOWN\\", "", ""},
      {"LONGFILENAME.TEXT", "", "", "LONGFILE", ".TEX"},
      {"NOEXT", "", "", "NOEXT", ""},
      {"A.B.C", "", "", "A.B", ".C"},
      {"X:", "X:", "", "", ""},
      {"..", "", "..", "", ""},
      {"*.*", "", "", "*", ".*"},
  };
  for (const cas& c : cases) {
    char drive[drive_size], dir[dir_size], name[file_size], ext[ext_size];
    fnsplit(c.path, drive, dir, name, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
}

TEST(fnsplit_, a_directory_longer_than_65_characters_is_cut) {
  std::string path = std::string(100, 'D') + "\\F.X";
  char drive[drive_size], dir[dir_size], name[file_size], ext[ext_size];
  fnsplit(path.c_str(), drive, dir, name, ext);
  EXPECT_EQ(std::strlen(dir), 65u);
  EXPECT_STREQ(name, "F");
}

TEST(fnmerge_, joins_with_a_backslash_and_a_dot_where_missing) {
  struct cas {
    const char *drive, *dir, *name, *ext, *path;
  };
  const cas cases[] = {
      {"C:", "\\DOWN\\", "SAVE", "DAT", "C:\\DOWN\\SAVE.DAT"},
      {"C:", "\\DOWN", "SAVE", "DAT", "C:\\DOWN\\SAVE.DAT"},
      {"", "down/", "SAVE", "", "down/SAVE"},
      {"", "", "SAVE", ".DAT", "SAVE.DAT"},
      {"", "", "A", "", "A"},
  };
  for (const cas& c : cases) {
    char path[128];
    fnmerge(path, c.drive, c.dir, c.name, c.ext);
    EXPECT_STREQ(path, c.path);
  }
}

class host_files : public ::testing::Test {
 protected:
  host_files() {
    std::filesystem::create_directories(d / "Down/Sub");
    write_file(d / "Down/demo.bin", "1234");
    write_file(d / "readme.TXT", "hello");
    write_file(d / ".hidden", "h");
    mkdir((d / "ADIR.BIN").c_str(), 0755);
    map_drive('c', d.path());
  }
  ~host_files() override { unmap_drives(); }
  scratch_dir d;
};

TEST_F(host_files, each_component_is_found_whatever_its_case) {
  std::string host;
  ASSERT_TRUE(host_path("C:\\DOWN\\DEMO.BIN", false, host));
  EXPECT_EQ(host, d.path() + "/Down/demo.bin");
  ASSERT_TRUE(host_path("c:/down/sub/", false, host));
  EXPECT_EQ(host, d.path() + "/Down/Sub");
  EXPECT_FALSE(host_path("C:\\NOPE\\DEMO.BIN", true, host));  // a directory must exist
  ASSERT_TRUE(host_path("C:\\DOWN\\NEW.DAT", true, host));
  EXPECT_EQ(host, d.path() + "/Down/NEW.DAT");
  EXPECT_FALSE(host_path("D:\\DEMO.BIN", true, host));  // an unmapped drive names nothing
}

TEST_F(host_files, the_search_finds_regular_files_only) {
  ffblk f;
  EXPECT_EQ(findfirst("C:\\down\\DEMO.BIN", f, 1), 0);
  EXPECT_EQ(f.ff_fsize, 4);
  EXPECT_EQ(findfirst("C:\\README.TXT", f, 1), 0);
  EXPECT_EQ(f.ff_fsize, 5);
  EXPECT_EQ(findfirst("C:\\ADIR.BIN", f, 1), -1);
  EXPECT_EQ(findfirst("C:\\.HIDDEN", f, 1), -1);
  EXPECT_EQ(findfirst("C:\\DOWN", f, 1), -1);
  EXPECT_EQ(findfirst("C:\\", f, 1), -1);
  EXPECT_EQ(findfirst("C:\\MISSING", f, 1), -1);
  chmod((d / "readme.TXT").c_str(), 0444);
  EXPECT_EQ(findfirst("C:\\README.TXT", f, 1), 0);  // read-only is found
}

TEST_F(host_files, the_search_takes_dos_wildcards) {
  ffblk f;
  EXPECT_EQ(findfirst("C:\\*.TXT", f, 1), 0);
  EXPECT_EQ(f.ff_name, "readme.TXT");
  EXPECT_EQ(findfirst("C:\\DOWN\\D?MO.*", f, 1), 0);
  EXPECT_EQ(findfirst("C:\\DOWN\\*.TXT", f, 1), -1);
  EXPECT_EQ(findfirst("C:\\*.BIN", f, 1), -1);  // only a directory matches
  EXPECT_EQ(findfirst("C:\\*", f, 1), -1);      // no file without extension
}

TEST_F(host_files, a_created_file_replaces_the_old_one_only_when_complete) {
  write_file(d / "Down/old.dat", "old contents");
  std::FILE* f = dos_create("C:\\DOWN\\OLD.DAT");
  ASSERT_NE(f, nullptr);
  std::fwrite("new", 1, 3, f);
  EXPECT_EQ(read_file(d / "Down/old.dat"), "old contents");
  EXPECT_FALSE(dos_close_created(false));
  EXPECT_EQ(read_file(d / "Down/old.dat"), "old contents");
  f = dos_create("C:\\DOWN\\OLD.DAT");
  std::fwrite("new", 1, 3, f);
  EXPECT_TRUE(dos_close_created(true));
  EXPECT_EQ(read_file(d / "Down/old.dat"), "new");
  EXPECT_FALSE(exists(d / "Down/OLD.DAT"));
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "Down"), {}), 3);  // Sub, demo.bin, old.dat
}

TEST_F(host_files, a_new_file_keeps_what_arrived_and_a_read_only_one_is_refused) {
  std::FILE* f = dos_create("C:\\DOWN\\PART.DAT");
  ASSERT_NE(f, nullptr);
  std::fwrite("par", 1, 3, f);
  dos_close_created(false);
  EXPECT_EQ(read_file(d / "Down/PART.DAT"), "par");
  chmod((d / "Down/demo.bin").c_str(), 0444);
  EXPECT_EQ(dos_create("C:\\DOWN\\DEMO.BIN"), nullptr);
  EXPECT_EQ(dos_create("C:\\DOWN\\SUB"), nullptr);  // a directory
}

TEST(dos_names, what_a_dos_file_system_could_not_hold) {
  for (const char* bad : {"A\\B", "A/B", "A:B", "A*", "A?", "\"", "<", ">", "|", "+", ",", ";",
                          "=", "[", "]", "\x01", "\x1f", "\x7f", "A.B", ".", ".."})
    EXPECT_FALSE(dos_name_part_ok(bad)) << bad;
  for (const char* good : {"SAVE", "DAT", "A-B_C", "~1", "", "\x80\xff"})
    EXPECT_TRUE(dos_name_part_ok(good)) << good;
}

}  // namespace
}  // namespace nelvo::test
