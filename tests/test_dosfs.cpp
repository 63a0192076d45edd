// DOS file semantics on the host: splitting and joining paths, names found
// whatever their case, the directory search, and safe creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dosfs.h"
#include "platform/received_file.h"
#include "support.h"

namespace nelvo::test {
namespace {

// Exercises the DOS file layer against a real host directory: paths are split and joined, resolved
// to host names whatever their case, searched for files, and written through a download target.
// The fixture maps drive C to a scratch tree, so a DOS path such as C:\DOWN\DEMO.BIN ends at
// Down/demo.bin on disk. Creation follows a fixed order: dos_open_target, dos_create, writing,
// dos_close_created, and at the end dos_close_target. The later tests swap the global table of
// sync, close and rename calls to watch their order and to make one of them fail.
TEST(dosfs_fnsplit, splits_into_drive_dir_name_and_ext) {
  struct cas {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // The last dot starts the extension, so A.B.C gives A.B and .C, while .. counts as a directory.
  // The name is cut at 8 characters and the extension at a dot and 3, so LONGFILENAME.TEXT becomes
  // LONGFILE and .TEX.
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

TEST(dosfs_fnsplit, a_part_longer_than_its_room_is_cut_and_said) {
  struct cas {
    std::string path;
    bool fits;
    size_t dir_length;
  };
  // With 65 letters and a separator the directory needs 66 characters and is cut to 65; with 64
  // letters it comes to exactly 65 and fits. A cut in the name or the extension alone also makes
  // the result false.
  const cas cases[] = {
      {std::string(65, 'D').append("\\F.X"), false, 65},  // 65 and the separator
      {std::string(64, 'D').append("\\F.X"), true, 65},
      {"LONGFILENAME.TEXT", false, 0},
      {"EIGHTCHR.TXT", true, 0},
      {"NAME.TEXT", false, 0},
  };
  for (const cas& c : cases) {
    char drive[drive_size], dir[dir_size], name[file_size], ext[ext_size];
    EXPECT_EQ(fnsplit(c.path.c_str(), drive, dir, name, ext), c.fits) << c.path;
    // The buffer must hold a terminated string even when the part was cut, or this length would
    // run past it.
    EXPECT_EQ(std::strlen(dir), c.dir_length) << c.path;
  }
}

TEST(dosfs_fnmerge, joins_with_a_backslash_and_a_dot_where_missing) {
  struct cas {
    const char *drive, *dir, *name, *ext, *path;
  };
  // A separator goes in only after a directory that lacks one, and a slash counts as one: down/
  // gains no backslash. DAT gains a dot and .DAT does not; an empty directory or extension adds
  // nothing.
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

// Gives each test a fresh tree in mixed case, so that upper-case DOS names can match only when
// case is ignored.
class dosfs : public ::testing::Test {
 protected:
  dosfs() {
    std::filesystem::create_directories(d / "Down/Sub");
    // The searches check sizes against these contents: 4 bytes here and 5 in readme.TXT.
    write_file(d / "Down/demo.bin", "1234");
    write_file(d / "readme.TXT", "hello");
    write_file(d / ".hidden", "h");
    // A directory named like a file, so that a search refusing it must have looked at its kind and
    // not its name.
    mkdir((d / "ADIR.BIN").c_str(), 0755);
    // Mapped in lower case while most paths say C:, so the drive letter has to match in either
    // case too.
    map_drive('c', d.path());
  }
  // The drive map lives outside the fixture and would carry over into the next test. This body
  // runs before d is destroyed, so the mapping goes before the directory object it points to.
  ~dosfs() override { unmap_drives(); }
  scratch_dir d;
  std::string error;  // what the last call that failed gave as its cause
};

TEST_F(dosfs, each_component_is_found_whatever_its_case) {
  std::string host;
  // The flag after the kind says whether the last component may be absent. The result is asserted
  // because host is worth comparing only after a successful lookup.
  ASSERT_EQ(host_path("C:\\DOWN\\DEMO.BIN", entry_kind::file, false, host, error), lookup::found);
  EXPECT_EQ(host, d.path() + "/Down/demo.bin");
  // Forward slashes are separators as well, and the trailing one does not appear in the host path.
  ASSERT_EQ(host_path("c:/down/sub/", entry_kind::directory, false, host, error), lookup::found);
  EXPECT_EQ(host, d.path() + "/Down/Sub");
  // A directory must exist; the last component may be new.
  EXPECT_EQ(host_path("C:\\NOPE\\DEMO.BIN", entry_kind::any, true, host, error), lookup::missing);
  // Components that exist take their spelling on disk, and a new last one keeps the spelling asked
  // for: DOWN becomes Down, NEW.DAT stays.
  ASSERT_EQ(host_path("C:\\DOWN\\NEW.DAT", entry_kind::any, true, host, error), lookup::found);
  EXPECT_EQ(host, d.path() + "/Down/NEW.DAT");
  // An unmapped drive names nothing.
  EXPECT_EQ(host_path("D:\\DEMO.BIN", entry_kind::any, true, host, error), lookup::missing);
}

TEST_F(dosfs, dot_dot_never_climbs_above_a_drive_or_the_root) {
  std::string host;
  struct cas {
    const char* path;
    std::string host;
  };
  // Going up at the root stays there. In the second path the first .. leaves DOWN, the other two
  // change nothing, and README.TXT is looked up in the root of the drive.
  const cas cases[] = {
      {"C:\\..\\README.TXT", d.path() + "/readme.TXT"},
      {"C:\\DOWN\\..\\..\\..\\README.TXT", d.path() + "/readme.TXT"},
      {"C:\\DOWN\\SUB\\..\\DEMO.BIN", d.path() + "/Down/demo.bin"},
      {"/../../tmp", "/tmp"},
  };
  for (const cas& c : cases) {
    ASSERT_EQ(host_path(c.path, entry_kind::any, false, host, error), lookup::found) << c.path;
    EXPECT_EQ(host, c.host) << c.path;
  }
  // Without a drive, .. goes up from the current directory, as DOS's did.
  ASSERT_EQ(host_path("..\\X", entry_kind::any, true, host, error), lookup::found);
  EXPECT_EQ(host, "./../X");
}

TEST_F(dosfs, a_component_matches_only_entries_of_its_kind_and_never_two) {
  // This needs a host file system that tells case apart; otherwise down and Down would be one
  // entry.
  write_file(d / "down", "a file beside the directory Down");
  mkdir((d / "FW.BIN").c_str(), 0755);
  write_file(d / "fw.bin", "firmware");
  std::string host;
  // A directory component passes over the file, the file over the directory.
  ASSERT_EQ(host_path("C:\\DOWN\\DEMO.BIN", entry_kind::file, false, host, error), lookup::found);
  EXPECT_EQ(host, d.path() + "/Down/demo.bin");
  ASSERT_EQ(host_path("C:\\FW.BIN", entry_kind::file, false, host, error), lookup::found);
  EXPECT_EQ(host, d.path() + "/fw.bin");
  ffblk f;
  // FW.BIN matches the directory's spelling exactly, yet the search still settles on the file
  // fw.bin, since kind is weighed before spelling.
  EXPECT_EQ(findfirst("C:\\FW.BIN", f, 1, error), 0);
  // Two directories, or two files, that differ in case only: refused.
  mkdir((d / "DOWN2").c_str(), 0755);
  mkdir((d / "down2").c_str(), 0755);
  write_file(d / "Down/DEMO.BIN", "another");
  // An exact match does not settle it: DOWN2 exists as spelled, but down2 fits as well. Permission
  // for a new last component does not help, because the doubt lies in the directory.
  EXPECT_EQ(host_path("C:\\DOWN2\\X", entry_kind::any, true, host, error), lookup::ambiguous);
  EXPECT_EQ(host_path("C:\\DOWN\\DEMO.BIN", entry_kind::file, false, host, error), lookup::ambiguous);
  EXPECT_EQ(findfirst("C:\\DOWN\\DEMO.BIN", f, 1, error), -1);
  int32_t size = 0;
  std::string opened;
  // The calls built for transfers must refuse in the same way, or a transfer could read or fill
  // the wrong one of two candidates.
  EXPECT_EQ(dos_open_read("C:\\DOWN\\DEMO.BIN", size, error, opened), nullptr);
  EXPECT_EQ(dos_open_target("C:\\DOWN2\\", error), lookup::ambiguous);
}

TEST_F(dosfs, the_search_finds_regular_files_only) {
  ffblk f;
  EXPECT_EQ(findfirst("C:\\down\\DEMO.BIN", f, 1, error), 0);
  EXPECT_EQ(f.ff_fsize, 4);
  EXPECT_EQ(findfirst("C:\\README.TXT", f, 1, error), 0);
  EXPECT_EQ(f.ff_fsize, 5);
  // Each search that fails says why, in its own error.
  const std::string dir = d.path();
  // An entry refused for its kind is reported as typed (DOWN, though the disk has Down), whereas
  // the hidden file is reported as it is on disk. A path with no file name or no known drive is
  // reported without a host path.
  const std::pair<const char*, std::string> refused[] = {
      {"C:\\ADIR.BIN", dir + "/ADIR.BIN: not a regular file"},
      {"C:\\.HIDDEN", dir + "/.hidden: a hidden file, which the search passes over"},
      {"C:\\DOWN", dir + "/DOWN: not a regular file"},
      {"C:\\", "C:\\: names a directory, not a file"},
      {"C:\\MISSING", dir + "/MISSING: " + std::strerror(ENOENT)},
      {"Q:\\X.BIN", "Q: names no drive; define one with --drive=Q:DIR"},
  };
  for (const auto& [pattern, cause] : refused) {
    // Cleared so that a cause left by the previous case cannot satisfy the comparison.
    error.clear();
    EXPECT_EQ(findfirst(pattern, f, 1, error), -1) << pattern;
    EXPECT_EQ(error, cause) << pattern;
  }
  chmod((d / "readme.TXT").c_str(), 0444);
  EXPECT_EQ(findfirst("C:\\README.TXT", f, 1, error), 0);  // read-only is found
}

TEST_F(dosfs, the_search_takes_dos_wildcards) {
  ffblk f;
  EXPECT_EQ(findfirst("C:\\*.TXT", f, 1, error), 0);
  // The name comes back in its spelling on disk, not in the pattern's upper case.
  EXPECT_EQ(f.ff_name, "readme.TXT");
  EXPECT_EQ(findfirst("C:\\DOWN\\D?MO.*", f, 1, error), 0);
  EXPECT_EQ(findfirst("C:\\DOWN\\*.TXT", f, 1, error), -1);
  EXPECT_EQ(findfirst("C:\\*.BIN", f, 1, error), -1);  // only a directory matches
  EXPECT_EQ(findfirst("C:\\*", f, 1, error), -1);      // no file without extension
}

TEST_F(dosfs, a_created_file_replaces_the_old_one_only_when_complete) {
  write_file(d / "Down/old.dat", "old contents");
  ASSERT_EQ(dos_open_target("C:\\DOWN\\", error), lookup::found);
  // The bare name is looked up in the open target directory, where OLD.DAT matches old.dat.
  std::FILE* f = dos_create("OLD.DAT", error);
  ASSERT_NE(f, nullptr);
  std::fwrite("new", 1, 3, f);
  EXPECT_EQ(read_file(d / "Down/old.dat"), "old contents");
  // Passing false says the data is incomplete: the new bytes are dropped, the old file stays and
  // the result is false.
  EXPECT_FALSE(dos_close_created(false, error));
  EXPECT_EQ(read_file(d / "Down/old.dat"), "old contents");
  // An abandoned file leaves the target directory open, so another can be created without opening
  // it again.
  f = dos_create("OLD.DAT", error);
  std::fwrite("new", 1, 3, f);
  EXPECT_TRUE(dos_close_created(true, error));
  dos_close_target();
  EXPECT_EQ(read_file(d / "Down/old.dat"), "new");
  // The replacement takes over the spelling of the file it replaces, so no second entry in the
  // requested case appears.
  EXPECT_FALSE(exists(d / "Down/OLD.DAT"));
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "Down"), {}), 3);  // Sub, demo.bin, old.dat
}

TEST_F(dosfs, a_new_file_keeps_what_arrived_and_a_read_only_one_is_refused) {
  // The target may be given with or without its closing backslash.
  ASSERT_EQ(dos_open_target("C:\\DOWN", error), lookup::found);
  std::FILE* f = dos_create("PART.DAT", error);
  ASSERT_NE(f, nullptr);
  std::fwrite("par", 1, 3, f);
  // No older file needs protecting here, so the three bytes that arrived are worth keeping, unlike
  // in the replacement case.
  dos_close_created(false, error);
  EXPECT_EQ(read_file(d / "Down/PART.DAT"), "par");
  chmod((d / "Down/demo.bin").c_str(), 0444);
  // The refusal comes at creation, before any data has been taken.
  EXPECT_EQ(dos_create("DEMO.BIN", error), nullptr);
  EXPECT_EQ(dos_create("SUB", error), nullptr);  // a directory
  // The link's text is relative to Down, so it leads to an existing file; the refusal is therefore
  // not caused by a dangling link.
  symlink("demo.bin", (d / "Down/link.dat").c_str());
  EXPECT_EQ(dos_create("LINK.DAT", error), nullptr);  // a symbolic link
  dos_close_target();
  EXPECT_EQ(dos_create("NEW.DAT", error), nullptr);  // no target directory open
  EXPECT_EQ(dos_open_target("C:\\NODIR\\", error), lookup::missing);
  // Each file of the download is refused with the directory's own cause.
  error.clear();
  // The failed dos_open_target is remembered: with error emptied just before, the cause can only
  // come from this call.
  EXPECT_EQ(dos_create("NEW.DAT", error), nullptr);
  // The slash operator binds tighter than the plus, so the path is formed first and the system's
  // text is appended to it.
  EXPECT_EQ(error, d / "NODIR: " + std::strerror(ENOENT));
}

// A new file takes the mode the user's umask leaves of 0666.
TEST_F(dosfs, a_new_file_takes_the_umask) {
  ASSERT_EQ(dos_open_target("C:\\DOWN", error), lookup::found);
  // The four masks should leave 0644, 0640, 0600 and 0666.
  for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(0)}) {
    // The mask belongs to the whole process. It stays in force through both creation and closing,
    // so the result holds whichever step sets the mode.
    mode_t before = umask(mask);
    std::FILE* f = dos_create("NEW.DAT", error);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_close_created(true, error));
    umask(before);
    struct stat st;
    ASSERT_EQ(stat((d / "Down/NEW.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    // Without this the next round would replace a file instead of creating one, and a replacement
    // keeps the old mode whatever the mask.
    std::filesystem::remove(d / "Down/NEW.DAT");
  }
  dos_close_target();
}

// The calls that make a received file safe, as the file layer makes them.
struct watched_keeping {
  // The replacements are plain functions with no object to reach, so what they record and what
  // they should fail on is static.
  static inline std::vector<std::string> calls;
  // Tells the file's sync from the directory's. A test sets it once dos_create has returned the
  // stream and before closing begins.
  static inline int file_fd = -1;
  static inline std::string failing;  // the call that fails, with EIO
  // Records the call before deciding its outcome, so a failing call still shows up in the
  // sequence.
  static int result(const std::string& call) {
    calls.push_back(call);
    if (call != failing) return 0;
    errno = EIO;
    return -1;
  }
  // A simulated failure returns without syncing; otherwise the real call runs and its own result
  // counts.
  static int sync(int fd) {
    int r = result(fd == file_fd ? "sync file" : "sync directory");
    return r != 0 ? r : ::fsync(fd);
  }
  // The stream is really closed even when failure is asked for, so its descriptor is released and
  // its buffer written out.
  static int close(std::FILE* f) {
    int real = std::fclose(f);
    return result("close") != 0 ? -1 : real;
  }
  // On a simulated failure nothing is renamed, which leaves the old file in its place as a real
  // failure would.
  static int rename(int a, const char* from, int b, const char* to) {
    return result("rename") != 0 ? -1 : ::renameat(a, from, b, to);
  }
  // Clears what an earlier test left in the static members, then installs the three replacements.
  watched_keeping() {
    calls.clear();
    failing.clear();
    keeping = {sync, close, rename};
  }
  ~watched_keeping() { keeping = before; }
  // This initializer runs before the constructor's body, so it saves the real calls before they
  // are replaced. The destructor puts them back.
  const safe_keeping before = keeping;
};

// The new file is synced before it takes the old one's place, and the
// directory after; any of them failing keeps the old file and reports it.
TEST_F(dosfs, a_file_is_synced_before_it_is_put_in_place) {
  watched_keeping watch;
  ASSERT_EQ(dos_open_target("C:\\DOWN", error), lookup::found);
  std::FILE* f = dos_create("DEMO.BIN", error);
  ASSERT_NE(f, nullptr);
  // Must be set before closing, or the file's own sync would be recorded as the directory's.
  watched_keeping::file_fd = fileno(f);
  std::fwrite("new", 1, 3, f);
  EXPECT_TRUE(dos_close_created(true, error));
  EXPECT_EQ(watched_keeping::calls,
            (std::vector<std::string>{"sync file", "close", "rename", "sync directory"}));
  EXPECT_EQ(read_file(d / "Down/demo.bin"), "new");
  struct cas {
    const char* failing;
    const char* old_after;   // what the old file holds after
    const char* new_after;   // what a file that was not there holds after ("" none)
  };
  // Until the rename the old contents must survive. A failure after it can no longer bring them
  // back, so the new contents stay and the call still reports failure.
  const cas cases[] = {
      {"sync file", "old", "new"},  // a new file keeps what arrived, as any cut file
      {"close", "old", "new"},
      {"rename", "old", ""},
      {"sync directory", "new", "new"},  // in place, but not known to be on disk
  };
  for (const cas& c : cases) {
    // The same failure is tried with a file to replace and with none, as what may be kept differs
    // between the two.
    for (bool existed : {true, false}) {
      if (existed) write_file(d / "Down/demo.bin", "old");
      watched_keeping::calls.clear();
      watched_keeping::failing = c.failing;
      f = dos_create("DEMO.BIN", error);
      ASSERT_NE(f, nullptr);
      watched_keeping::file_fd = fileno(f);
      std::fwrite("new", 1, 3, f);
      EXPECT_FALSE(dos_close_created(true, error)) << c.failing;
      // The message names the file by its spelling on disk if it existed, else as requested. Only
      // a failed rename adds words of its own before the system's text.
      EXPECT_EQ(error, d / "Down/" + std::string(existed ? "demo.bin" : "DEMO.BIN") + ": " +
                                  (std::string(c.failing) == "rename" ? "cannot be put in place: " : "") +
                                  std::strerror(EIO))
          << c.failing;
      std::string name = existed ? "Down/demo.bin" : "Down/DEMO.BIN";
      // For a failed rename this is old if a file was there, and otherwise empty, which means that
      // no file may exist.
      std::string want = existed ? c.old_after : c.new_after;
      if (want.empty())
        EXPECT_FALSE(exists(d / name)) << c.failing;
      else
        EXPECT_EQ(read_file(d / name), want) << c.failing << (existed ? " existing" : " new");
      // Searching backwards from position 0 finds the prefix only at the very start of a name, so
      // this rejects a temporary file left behind under .nelvo-.
      for (auto& e : std::filesystem::directory_iterator(d / "Down"))
        EXPECT_NE(e.path().filename().string().rfind(".nelvo-", 0), 0u) << c.failing;
      // The next round must start with neither spelling present. After a failed rename of a new
      // file there is nothing to remove, which is no error.
      std::filesystem::remove(d / name);
    }
  }
  dos_close_target();
}

// The file that takes the place of another keeps its owner, group, mode
// and attributes, but never a set-user-ID, set-group-ID or sticky bit.
TEST_F(dosfs, a_replaced_file_keeps_its_owner_and_mode_but_no_special_bits) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  struct cas {
    mode_t mode;
    mode_t after;
  };
  // The leading octal digit holds the special bits: 04755 is set-user-ID with 0755, 02640
  // set-group-ID with 0640, and 01777 sticky with 0777.
  for (cas c : {cas{0600, 0600}, cas{04755, 0755}, cas{02640, 0640}, cas{01777, 0777}}) {
    std::string path = d / "Down/owned.dat";
    write_file(path, "old");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // Set after the owner, because changing the owner can clear the set-user-ID and set-group-ID
    // bits.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Some file systems take no user attributes; the outcome is kept so that the attribute is
    // expected back only where it could be stored.
    bool attribute = setxattr(path.c_str(), "user.origin", "pc", 2, 0) == 0;
    ASSERT_EQ(dos_open_target("C:\\DOWN\\", error), lookup::found);
    std::FILE* f = dos_create("OWNED.DAT", error);
    ASSERT_NE(f, nullptr);
    std::fwrite("new", 1, 3, f);
    ASSERT_TRUE(dos_close_created(true, error));
    dos_close_target();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The mask takes in the three special bits as well, so a surviving one would show.
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.mode;
    // The zeros end the two bytes read, as getxattr adds no terminator, and leave an empty string
    // where no attribute was stored.
    char value[8] = {};
    if (attribute) {
      EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 2);
    }
    EXPECT_STREQ(value, attribute ? "pc" : "");
  }
}

// The check takes one part, a name or an extension, so a dot is refused: A.B is two parts. Control
// characters are tried at 0x01, 0x1f and 0x7f.
TEST(dosfs_names, what_a_dos_file_system_could_not_hold) {
  for (const char* bad : {"A\\B", "A/B", "A:B", "A*", "A?", "\"", "<", ">", "|", "+", ",", ";",
                          "=", "[", "]", "\x01", "\x1f", "\x7f", "A.B", ".", ".."})
    EXPECT_FALSE(dos_name_part_ok(bad)) << bad;
  // An empty part passes because a file may lack an extension. Bytes from 0x80 up pass too, though
  // they are negative where char is signed and could be mistaken for control characters.
  for (const char* good : {"SAVE", "DAT", "A-B_C", "~1", "", "\x80\xff"})
    EXPECT_TRUE(dos_name_part_ok(good)) << good;
}

}  // namespace
}  // namespace nelvo::test
