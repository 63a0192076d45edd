// Where a download may write and what it may replace: paths that do not
// fit, files the user may not write, drives that are not left, names that
// match more than one kind of entry, and what a signal leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

size_t entries(const std::string& dir) {
  return size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class e2e_places : public ::testing::Test, public transfer_place {
 protected:
  e2e_places() : transfer_place(files::none) {}
  // Every level down to the scratch directory open to user 65534.
  void open_to_anyone() {
    for (const char* sub : {"", "/pc", "/unit"}) chmod((d.path() + sub).c_str(), 0777);
    chmod((d / "reply").c_str(), 0644);
  }
};

TEST_F(e2e_places, a_path_that_does_not_fit_is_refused_before_the_unit_is_contacted) {
  const std::string x64(64, 'X');
  std::filesystem::create_directories(d / ("pc/" + x64 + "/YY"));
  write_file(d / ("pc/" + x64 + "/GOT.TXT"), "precious");
  write_file(d / "pc/LONGFILENAME.BIN", "a long name");
  write_file(d / "pc/NAME.TEXT", "a long extension");
  for (const std::string& word : {"/" + x64 + "/YY/Q.BIN", "/" + x64 + "/LONGNAMEX.BIN",
                                  std::string("LONGFILENAME.BIN"), std::string("NAME.TEXT")}) {
    run_result r = nelvo({reply("\x01" + record(5, "GOT", "TXT") + "12345")}, {"1", word});
    EXPECT_EQ(r.out, start_text + path_too_long) << word;
    EXPECT_EQ(r.status, 255) << word;
    EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"}) << word;
  }
  EXPECT_EQ(read_file(d / ("pc/" + x64 + "/GOT.TXT")), "precious");
  EXPECT_EQ(entries(d / ("pc/" + x64 + "/YY")), 0u);
  EXPECT_EQ(entries(d / "unit"), 0u);
  // 64 characters and the separator still fit.
  run_result r = nelvo({reply("\x01" + record(5, "GOT", "TXT") + "12345")}, {"1", "/" + x64 + "/Q.BIN"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(d / ("pc/" + x64 + "/GOT.TXT")), "12345");
}

// Refused before a byte of the file is received: the count and the record
// are all that crossed from the unit.
TEST_F(e2e_places, a_file_the_user_may_not_replace_is_refused_up_front) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  struct cas {
    const char* name;
    mode_t dir_mode;
    mode_t file_mode;
  };
  const cas cases[] = {
      {"root's 0644 file in a 0777 directory", 0777, 0644},
      {"root's 0666 file in a sticky directory", 01777, 0666},
  };
  for (const cas& c : cases) {
    std::filesystem::create_directories(d / "pc/down");
    write_file(d / "pc/down/ROOT.DAT", "root's");
    chmod((d / "pc/down/ROOT.DAT").c_str(), c.file_mode);
    std::string answer = "\x01" + record(40000, "ROOT", "DAT") + pattern_bytes(40000);
    std::string unit = reply(answer);
    open_to_anyone();
    chmod((d / "pc/down").c_str(), c.dir_mode);
    run_result r = nelvo({unit}, {"1", "/down\\root.dat"}, "", {.as_nobody = true});
    EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\ROOT.DAT <= recive open error !!!\a\n") << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(bytes_received(trace()), answer.substr(0, 16)) << c.name;
    EXPECT_EQ(read_file(d / "pc/down/ROOT.DAT"), "root's") << c.name;
    EXPECT_EQ(entries(d / "pc/down"), 1u) << c.name;
    std::filesystem::remove_all(d / "pc/down");
  }
}

// A user's file replaced by a download keeps its mode, never a special bit;
// so does another user's file that root replaces, and its owner.
TEST_F(e2e_places, a_replaced_file_keeps_its_mode_and_no_special_bit_passes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  std::filesystem::create_directories(d / "pc/down");
  struct cas {
    mode_t mode;
    mode_t after;
  };
  for (cas c : {cas{0640, 0640}, cas{0600, 0600}, cas{04755, 0755}, cas{02775, 0775}}) {
    std::string path = d / "pc/down/MINE.DAT";
    write_file(path, "the user's");
    chown(path.c_str(), 65534, 65534);
    chmod(path.c_str(), c.mode);
    std::string unit = reply("\x01" + record(3, "MINE", "DAT") + "new");
    open_to_anyone();
    chmod((d / "pc/down").c_str(), 0777);
    run_result r = nelvo({unit}, {"1", "/down\\mine.dat"}, "", {.as_nobody = true});
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.mode;
  }
  // Root: the same file, another user's, set-user-ID.
  std::string path = d / "pc/down/MINE.DAT";
  chmod(path.c_str(), 04755);
  std::filesystem::remove(d / "trace");  // user 65534's, which root may not open
  run_result r = nelvo({reply("\x01" + record(5, "MINE", "DAT") + "root!")}, {"1", "/down\\mine.dat"});
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\MINE.DAT <= recive .\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(read_file(path), "root!");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(e2e_places, a_drive_is_never_left_by_dot_dot) {
  std::filesystem::create_directories(d / "pc/c");
  std::string answer = "\x01" + record(3, "OUT", "TXT") + "abc";
  for (const char* word : {"/C:\\..\\X", "/C:\\..\\..\\X", "/C:..\\X"}) {
    run_result r = nelvo({"--drive=C:" + d / "pc/c", reply(answer)}, {"1", word});
    EXPECT_EQ(r.status, 0) << word << ": " << r.out;
    EXPECT_EQ(read_file(d / "pc/c/OUT.TXT"), "abc") << word;
    EXPECT_FALSE(exists(d / "pc/OUT.TXT")) << word;
    EXPECT_FALSE(exists(d / "OUT.TXT")) << word;
  }
}

TEST_F(e2e_places, a_directory_component_matches_directories_and_an_upload_files) {
  std::filesystem::create_directories(d / "pc/down");
  write_file(d / "pc/Down", "a file, not the directory");
  run_result r = nelvo({reply("\x01" + record(1, "A", "DAT") + "a")}, {"1", "/down\\x"});
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\A.DAT <= recive .\n");
  EXPECT_EQ(read_file(d / "pc/down/A.DAT"), "a");
  // An upload of DOWN sends the file, passing over the directory down.
  r = nelvo({}, {"1", "down"});
  EXPECT_EQ(r.out, start_text + "DOWN => transfer .\n");
  EXPECT_EQ(read_file(d / "unit/DOWN"), "a file, not the directory");
}

TEST_F(e2e_places, names_that_differ_only_in_case_are_refused_not_guessed) {
  std::filesystem::create_directories(d / "pc/down");
  std::filesystem::create_directories(d / "pc/DOWN");
  write_file(d / "pc/fw.bin", "root's");
  write_file(d / "pc/FW.BIN", "another user's");
  std::string answer = "\x01" + record(1, "A", "DAT") + "a";
  run_result r = nelvo({reply(answer)}, {"1", "/down\\x"});
  EXPECT_EQ(r.out, start_text + "more than one entry matches DOWN\\ whatever its case !!!\a\n");
  EXPECT_EQ(r.err, "nelvo: DOWN: two entries match it whatever their case\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"});
  r = nelvo({}, {"1", "fw.bin"});
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(entries(d / "unit"), 0u);
  // A file the unit sends whose name two entries hold.
  write_file(d / "pc/down/a.dat", "one");
  write_file(d / "pc/down/A.DAT", "two");
  std::filesystem::remove_all(d / "pc/DOWN");
  r = nelvo({reply(answer)}, {"1", "/down\\x"});
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\A.DAT <= recive open error !!!\a\n");
  EXPECT_EQ(read_file(d / "pc/down/a.dat") + read_file(d / "pc/down/A.DAT"), "onetwo");
}

// Each file error keeps its text on standard output and says on standard
// error, in one line, the path as resolved and the cause.
TEST_F(e2e_places, every_file_error_names_the_path_and_its_cause) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  std::filesystem::create_directories(d / "pc/Secret");
  std::filesystem::create_directories(d / "pc/ro");
  std::filesystem::create_directories(d / "pc/Twice");
  write_file(d / "pc/Secret/FW.BIN", "fw");
  write_file(d / "pc/fw.bin", "one");
  write_file(d / "pc/FW.BIN", "two");
  write_file(d / "pc/Twice/a.dat", "one");
  write_file(d / "pc/Twice/A.DAT", "two");
  std::string unit = reply("\x01" + record(1, "A", "DAT") + "a");
  open_to_anyone();
  chmod((d / "pc/Secret").c_str(), 0700);
  chmod((d / "pc/ro").c_str(), 0555);
  struct cas {
    std::string word;
    std::string out;  // after the start-up text
    std::string err;
  };
  const cas cases[] = {
      {"secret\\fw.bin", "file not found!!!\a\n", "Secret/FW.BIN: Permission denied"},
      {"fw.bin", "file not found!!!\a\n", "FW.BIN: two entries match it whatever their case"},
      {"q:\\fw.bin", "file not found!!!\a\n", "Q: names no drive; define one with --drive=Q:DIR"},
      {"none\\fw.bin", "file not found!!!\a\n", "NONE: No such file or directory"},
      {"*.zip", "file not found!!!\a\n", "*.ZIP: no file matches it"},
      {"/q:\\a.dat", "total file=1\nQ:\\A.DAT <= recive open error !!!\a\n",
       "Q: names no drive; define one with --drive=Q:DIR"},
      {"/none\\a.dat", "total file=1\nNONE\\A.DAT <= recive open error !!!\a\n", "NONE: No such file or directory"},
      {"/ro\\a.dat", "total file=1\nRO\\A.DAT <= recive open error !!!\a\n",
       "ro/A.DAT: cannot make a file beside it: Permission denied"},
      {"/twice\\a.dat", "total file=1\nTWICE\\A.DAT <= recive open error !!!\a\n",
       "Twice/A.DAT: two entries match it whatever their case"},
  };
  for (const cas& c : cases) {
    run_result r = nelvo({unit}, {"1", c.word}, "", {.as_nobody = true});
    EXPECT_EQ(r.out, start_text + c.out) << c.word;
    EXPECT_EQ(r.err, "nelvo: " + c.err + "\n") << c.word;
    EXPECT_EQ(r.status, 255) << c.word;
  }
}

TEST_F(e2e_places, a_name_from_the_unit_reaches_the_terminal_escaped) {
  std::filesystem::create_directories(d / "pc/down");
  const std::string dos = ".DAT: a name that a DOS file system could not hold, from the unit\n";
  const std::string high = ".DAT: a name with bytes above 0x7E, from the unit: other tools would show them as other "
                           "letters, or take them as controls of the terminal or of the text's direction\n";
  struct cas {
    std::string name;
    std::string shown;
    const std::string& why;
  };
  const cas cases[] = {
      {"\x1b[2J", "\\x1B[2J", dos},  // refused, and shown harmless
      {"A\x9b" "1", "A\\x9B1", high},  // a C1 CSI: refused too, every later tool would show it raw
      {"\xc3\xa9T\x7f", "\\xC3\\xA9T\\x7F", dos},
  };
  for (const cas& c : cases) {
    run_result r = nelvo({reply("\x01" + record(1, c.name, "DAT") + "x")}, {"1", "/down\\*.dat"});
    EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\" + c.shown + ".DAT <= recive open error !!!\a\n") << c.shown;
    // Its cause on standard error, the name escaped there too.
    EXPECT_EQ(r.err, "nelvo: down/" + c.shown + c.why) << c.shown;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 0);
}

// Killed in the middle of a file by a closed output (SIGPIPE at its next
// dot): an existing file stays as it was, a new one keeps what arrived, and
// no temporary file is left either way.
TEST_F(e2e_places, a_download_ended_by_a_signal_leaves_what_a_failed_one_does) {
  std::filesystem::create_directories(d / "pc/down");
  std::string data = pattern_bytes(4 << 20);
  write_file(d / "unit/BIG.DAT", data);
  // The unit holds the download at the last byte of the second block until
  // the reader of nelvo's output has gone away, unread words in the pipe;
  // nelvo's next word meets a closed pipe.
  for (bool existed : {true, false}) {
    if (existed) write_file(d / "pc/down/BIG.DAT", "before");
    for (const char* mark : {"held", "closed", "ended"}) std::filesystem::remove(d / mark);
    // Bounded as every run of nelvo: a unit never found ends the wait, and
    // the reader then stops waiting for the hold.
    std::string command = "cd '" + d / "pc" + "' && { \"" NELVO_BIN "\" --wait=" +
                          std::to_string(unit_wait_seconds) +
                          " --unit-hook='[ \"$NELVO_UNIT_EVENT\" = more-data ] || exit 0; "
                          "touch ../held; while [ ! -e ../closed ]; do sleep 0.01; done'"
                          " --emulate=../unit 1 '/down\\big.dat'; s=$?; touch ../ended; exit $s; } |"
                          " { while [ ! -e ../held ] && [ ! -e ../ended ]; do sleep 0.01; done; exec 0<&-;"
                          " touch ../closed; }; exit ${PIPESTATUS[0]}";
    std::string script = d / "run.sh";
    write_file(script, command);
    int status = std::system(("bash " + script).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << status;
    std::string got = read_file(d / "pc/down/BIG.DAT");
    if (existed) {
      EXPECT_EQ(got, "before");
    } else {
      // The two blocks received before the hold: the dot after the second
      // meets the closed pipe.
      EXPECT_EQ(got.size(), 2 * 32768u);
      EXPECT_TRUE(data.compare(0, got.size(), got) == 0);
    }
    EXPECT_EQ(entries(d / "pc/down"), 1u);
    std::filesystem::remove(d / "pc/down/BIG.DAT");
  }
}

// Any signal from outside whose default action ends the process, sent by
// the unit's hook once the first stretch of a file has crossed: the same
// single cleanup as a closed output. The hook runs inside the program's
// access, before the second block is written: a new file keeps the first.
TEST_F(e2e_places, every_ending_signal_leaves_what_a_failed_download_does) {
  std::filesystem::create_directories(d / "pc/down");
  std::string data = pattern_bytes(200000);
  write_file(d / "unit/BIG.DAT", data);
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGTERM, SIGHUP, SIGIO, SIGPWR,
                  SIGRTMIN, SIGRTMAX}) {
    for (bool existed : {true, false}) {
      if (existed) write_file(d / "pc/down/BIG.DAT", "before");
      std::string hook = "[ \"$NELVO_UNIT_EVENT\" = more-data ] || exit 0; kill -" + std::to_string(sig) + " $PPID";
      run_result r = nelvo({"--unit-hook=" + hook}, {"1", "/down\\big.dat"});
      EXPECT_EQ(r.signal, sig) << strsignal(sig);  // ended by the signal itself, as its parent sees it
      EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\BIG.DAT <= recive .") << strsignal(sig);
      std::string got = read_file(d / "pc/down/BIG.DAT");
      if (existed)
        EXPECT_EQ(got, "before") << strsignal(sig);
      else
        EXPECT_TRUE(got == data.substr(0, 32768)) << strsignal(sig) << ": " << got.size() << " bytes";
      EXPECT_EQ(entries(d / "pc/down"), 1u) << strsignal(sig);
      std::filesystem::remove(d / "pc/down/BIG.DAT");
    }
  }
}

// Started with standard input, output or error closed: no file the
// program opens takes their place, so the trace holds register accesses
// alone and the console's text goes nowhere.
TEST_F(e2e_places, closed_standard_descriptors_are_taken_by_nothing_the_program_opens) {
  write_file(d / "unit/GOT.TXT", "from the unit");
  for (std::vector<int> closed : {std::vector<int>{1}, {0, 1, 2}, {2}}) {
    std::filesystem::remove(d / "trace");
    std::filesystem::remove(d / "pc/GOT.TXT");
    run_result r = nelvo({}, {"1", "/got.txt"}, "", {.closed = closed});
    EXPECT_EQ(r.status, 0) << closed.size();
    EXPECT_EQ(read_file(d / "pc/GOT.TXT"), "from the unit");
    std::string lines = trace();
    for (size_t at = 0, end; at < lines.size(); at = end + 1) {
      end = lines.find('\n', at);
      std::string line = lines.substr(at, end - at);
      ASSERT_TRUE(line.size() >= 8 && (line[0] == 'r' || line[0] == 'w') && line[1] == ' ')
          << "not an access: " << line;
    }
  }
}

// The directory turns read-only while a file arrives: the file cannot be
// put in place, and the download says so and fails rather than look done.
TEST_F(e2e_places, a_file_that_cannot_be_put_in_place_is_a_failure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  std::filesystem::create_directories(d / "pc/down");
  write_file(d / "unit/BIG.DAT", pattern_bytes(100000));
  open_to_anyone();
  chown((d / "pc/down").c_str(), 65534, 65534);
  run_result r = nelvo({"--unit-hook=[ \"$NELVO_UNIT_EVENT\" = more-data ] || exit 0; chmod a-w down"},
                       {"1", "/down\\big.dat"}, "", {.as_nobody = true});
  chmod((d / "pc/down").c_str(), 0755);
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\BIG.DAT <= recive ....write error !!!\a\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(exists(d / "pc/down/BIG.DAT"));
}

// Between two files of a download the directory is swapped for a link to
// another one: every file still goes where the download began.
TEST_F(e2e_places, a_download_keeps_the_directory_it_began_with) {
  std::filesystem::create_directories(d / "pc/down");
  std::filesystem::create_directories(d / "pc/other");
  write_file(d / "unit/A.DAT", "first");
  write_file(d / "unit/B.DAT", "second");
  run_result r = nelvo({"--unit-hook=[ \"$NELVO_UNIT_EVENT\" = next-file ] || exit 0; "
                        "mv down down.old && ln -s other down"},
                       {"1", "/down\\*.dat"});
  EXPECT_EQ(r.out, start_text + "total file=2\nDOWN\\A.DAT <= recive .\nDOWN\\B.DAT <= recive .\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "pc/down.old/A.DAT"), "first");
  EXPECT_EQ(read_file(d / "pc/down.old/B.DAT"), "second");
  EXPECT_EQ(entries(d / "pc/other"), 0u);
}

// In a sticky shared directory another user's link is not followed: the
// download does not go where that user points it.
TEST_F(e2e_places, another_users_link_in_a_sticky_directory_is_not_followed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  std::filesystem::create_directories(d / "pc/secret");
  std::filesystem::create_directories(d / "pc/mine");
  chmod((d / "pc").c_str(), 01777);
  symlink("secret", (d / "pc/down").c_str());
  lchown((d / "pc/down").c_str(), 65534, 65534);
  symlink("mine", (d / "pc/ours").c_str());  // root's own: followed
  write_file(d / "unit/A.DAT", "from the unit");
  run_result r = nelvo({}, {"1", "/down\\a.dat"});
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN\\A.DAT <= recive open error !!!\a\n");
  EXPECT_EQ(entries(d / "pc/secret"), 0u);
  r = nelvo({}, {"1", "/ours\\a.dat"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(d / "pc/mine/A.DAT"), "from the unit");
}

// The emulated unit's files are opened as every other file: a link
// another user put in its storage (a sticky shared directory) is not
// followed, so root's own secret never crosses, nor is a reply reached
// through one.
TEST_F(e2e_places, the_emulated_unit_follows_no_other_users_link) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  write_file(d / "secret", "root's own");
  chmod((d / "secret").c_str(), 0600);
  chmod((d / "unit").c_str(), 01777);
  write_file(d / "unit/MINE.TXT", "the unit's");
  symlink((d / "secret").c_str(), (d / "unit/SECRET.TXT").c_str());
  lchown((d / "unit/SECRET.TXT").c_str(), 65534, 65534);
  std::filesystem::create_directories(d / "pc/down");
  run_result r = run({"--download=down/", "1"});
  EXPECT_EQ(r.out, start_text + "total file=1\ndown/MINE.TXT <= recive .\n");
  EXPECT_EQ(r.err, "emulated unit: passes over SECRET.TXT: another user's link, which is not followed; name the file "
                   "itself\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(d / "pc/down/SECRET.TXT"));
  symlink((d / "secret").c_str(), (d / "unit/reply").c_str());
  lchown((d / "unit/reply").c_str(), 65534, 65534);
  r = run({"--unit-reply=" + d / "unit/reply", "--download=down/", "1"});
  EXPECT_EQ(r.err, "nelvo: cannot read the unit's reply " + d / "unit/reply" +
                       ": another user's link, which is not followed; name the file itself\n");
  EXPECT_EQ(r.status, 255);
}

// The unit's store is DOS-like, one file an 8.3 name whatever its case on
// the host: an upload replaces the entry of its name in any case (and gives
// it no wider mode than it had), and of two entries that differ only in
// case the first alone is offered.
TEST_F(e2e_places, the_emulated_units_store_holds_one_file_a_name) {
  write_file(d / "unit/readme.txt", "old");
  chmod((d / "unit/readme.txt").c_str(), 0600);
  write_file(d / "pc/README.TXT", "new");
  run_result r = run({"--upload=README.TXT", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d / "unit/readme.txt"), "new");
  EXPECT_FALSE(exists(d / "unit/README.TXT"));
  struct stat st;
  ASSERT_EQ(stat((d / "unit/readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  write_file(d / "unit/README.TXT", "beside it");
  std::filesystem::create_directories(d / "pc/down");
  r = run({"--download=down/", "1"});
  EXPECT_EQ(r.out, start_text + "total file=1\ndown/README.TXT <= recive .\n");
  EXPECT_EQ(r.err, "emulated unit: readme.txt holds the 8.3 name README.TXT again: it offers the first alone\n");
  EXPECT_EQ(read_file(d / "pc/down/README.TXT"), "beside it");
}

TEST_F(e2e_places, the_trace_is_for_the_user_alone) {
  run_result r = run_nelvo({"--emulate=" + d / "unit", "--unit=none", "--trace=" + d / "trace", "1", "/x"},
                           "\x1b", d / "pc");
  EXPECT_EQ(r.status, 255);
  struct stat st;
  ASSERT_EQ(stat((d / "trace").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A set-user-ID root copy run by another user: that user's rights for
// every file, and no root left in the process.
class e2e_places_setuid_copy : public e2e_places {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID root copy";
    chmod(bin.path().c_str(), 0755);
    std::filesystem::copy_file(NELVO_BIN, bin / "nelvo");
    chmod((bin / "nelvo").c_str(), 04755);
    struct statvfs fs;
    if (statvfs(bin.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID))
      GTEST_SKIP() << "the file system of " << bin.path() << " ignores set-user-ID bits";
    // The bit takes effect here: a set-user-ID copy of id says 0.
    std::filesystem::copy_file("/usr/bin/id", bin / "id");
    chmod((bin / "id").c_str(), 04755);
    if (run_program({bin / "id", "-u"}, "", "/", {.as_nobody = true}).out != "0\n")
      GTEST_SKIP() << "set-user-ID bits take no effect here";
    open_to_anyone();
  }
  run_result as_nobody(std::vector<std::string> args) {
    args.insert(args.begin(), {bin / "nelvo", "--emulate=" + d / "unit"});
    return run_program(args, "", d / "pc", {.as_nobody = true});
  }
  scratch_dir bin;
};

TEST_F(e2e_places_setuid_copy, opens_every_file_with_the_users_rights) {
  write_file(d / "root-only", "root's");
  chmod((d / "root-only").c_str(), 0600);
  write_file(d / "pc/SECRET.BIN", "root's secret");
  chmod((d / "pc/SECRET.BIN").c_str(), 0600);
  write_file(d / "unit/GOT.TXT", "from the unit");
  // The trace may not name a file the user may not write.
  run_result r = as_nobody({"--trace=" + d / "root-only", "1", "x.bin"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "nelvo: cannot write the trace " + d / "root-only" + ": Permission denied\n");
  EXPECT_EQ(read_file(d / "root-only"), "root's");
  // An upload of root's 0600 file does not open it.
  r = as_nobody({"1", "secret.bin"});
  EXPECT_EQ(r.out, start_text + "SECRET.BIN => ");
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(exists(d / "unit/SECRET.BIN"));
  // A download: the file is the user's, and so is the process.
  r = as_nobody({"1", "/got.txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat((d / "pc/GOT.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(e2e_places_setuid_copy, keeps_no_root_in_the_process) {
  write_file(d / "pc/A.TXT", "a");
  std::vector<std::string> args = {bin / "nelvo", "--emulate=" + d / "unit",
                                   "--unit-hook=grep -E '^(Uid|Gid|CapPrm|CapEff):' /proc/$PPID/status >ids",
                                   "1", "a.txt"};
  run_result r = run_program(args, "", d / "pc", {.as_nobody = true});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(d / "pc/ids"),
            "Uid:\t65534\t65534\t65534\t65534\nGid:\t65534\t65534\t65534\t65534\n"
            "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n");
}

// The unit checks every step: with latencies in both modes nothing the
// PC does is a violation, and 5,000 bytes go up and come back intact.
TEST_F(e2e_places, late_answers_in_both_modes_move_every_byte) {
  std::filesystem::create_directories(d / "pc/down");
  const std::string data = pattern_bytes(5000, 9);
  write_file(d / "pc/UP.BIN", data);
  for (const char* mode : {"--unit=old", "--unit=new"}) {
    for (const std::string& word : {std::string("UP.BIN"), std::string("/down\\up.bin")}) {
      run_result r = nelvo({mode, "--unit-latency=50", "--unit-byte-latency=50"}, {"1", word});
      EXPECT_EQ(r.status, 0) << mode << " " << word << ": " << r.out;
      EXPECT_EQ(r.err, "") << mode << " " << word;
    }
    EXPECT_TRUE(read_file(d / "pc/down/UP.BIN") == data) << mode;
    std::filesystem::remove(d / "unit/UP.BIN");
  }
}

// A new-mode download whose last byte has bit 4 clear, then an upload: the
// unit's lines are back at rest after the download, so the upload finds it
// at its first attempt; one spinner step in all (the first, old-mode try).
TEST_F(e2e_places, after_a_download_the_unit_rests_for_the_next_operation) {
  write_file(d / "unit/A.TXT", "ab");  // 'b' is 0x62: bit 4 clear
  write_file(d / "pc/B.TXT", "b");
  run_result r = run_nelvo({"--emulate=" + d / "unit", "--unit=new"}, "/a.txt\nb.txt\nq\n", d / "pc");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\b'), 1) << r.out;
  EXPECT_EQ(read_file(d / "pc/A.TXT"), "ab");
  EXPECT_EQ(read_file(d / "unit/B.TXT"), "b");
}

// A unit that cannot store an upload says so, and does not take its last
// byte: the PC reports a failed block.
TEST_F(e2e_places, an_upload_the_unit_cannot_store_fails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  write_file(d / "pc/A.BIN", pattern_bytes(40000));
  write_file(d / "pc/E.BIN", "");
  open_to_anyone();
  chmod((d / "unit").c_str(), 0555);
  run_result r = nelvo({}, {"1", "a.bin"}, "", {.as_nobody = true});
  EXPECT_EQ(r.out, start_text + "A.BIN => transfer ..(1:1c3f)\n");
  EXPECT_EQ(r.err,
            "emulated unit: cannot store A.BIN: Permission denied\nnelvo: upload of A.BIN: the last byte of block 1: 0 "
            "of 1 byte taken; the wait for \"byte answered\" (nAutoFd high) missed 1,310,720 reads; 39,999 of 40,000 "
            "bytes of the file taken; " +
                check_advice(" --emulate=" + d / "unit") + "\n");
  EXPECT_EQ(r.status, 255);
  r = nelvo({}, {"1", "e.bin"}, "", {.as_nobody = true});
  EXPECT_EQ(r.out, start_text + "E.BIN => transfer File name com. error!\a\n");
  EXPECT_EQ(r.err,
            "emulated unit: cannot store E.BIN: Permission denied\nnelvo: upload of E.BIN: the last byte of the name "
            "field: 0 of 1 byte taken; the wait for \"byte answered\" (nAutoFd high) missed 1,310,720 reads; " +
                check_advice(" --emulate=" + d / "unit") + "\n");
  EXPECT_EQ(entries(d / "unit"), 0u);
}

TEST_F(e2e_places, a_request_without_a_directory_lands_in_the_current_one) {
  write_file(d / "unit/SAVE.DAT", "saved");
  run_result r = run({"1", "/save.dat"});
  EXPECT_TRUE(r.out.ends_with("total file=1\nSAVE.DAT <= recive .\n")) << r.out;
  EXPECT_EQ(read_file(d / "pc/SAVE.DAT"), "saved");
}

TEST_F(e2e_places, the_unit_hangs_on_the_port_it_is_cabled_to) {
  write_file(d / "pc/A.TXT", "a");
  const std::vector<std::string> cabled = {"--ports=0x378,0x278,0,0", "--unit-at=0x278"};
  // Port 2 has the unit; port 1 has nothing on its cable, and Esc ends the wait.
  run_result r = nelvo(cabled, {"2", "a.txt"});
  EXPECT_TRUE(r.out.ends_with("port select is : 2\nA.TXT => transfer .\n")) << r.out;
  EXPECT_EQ(r.status, 0);
  r = nelvo(cabled, {"1", "a.txt"}, "\x1b");
  EXPECT_TRUE(r.out.ends_with("port select is : 1\n")) << r.out;
  EXPECT_EQ(r.status, 255);
}

TEST_F(e2e_places, a_slow_port_moves_the_same_bytes) {
  write_file(d / "pc/A.TXT", pattern_bytes(3000));
  run_result r = run({"--io-delay=200", "--unit-byte-latency=3", "--unit-latency=50", "1", "a.txt"});
  EXPECT_TRUE(r.out.ends_with("A.TXT => transfer .\n")) << r.out;
  EXPECT_TRUE(read_file(d / "unit/A.TXT") == pattern_bytes(3000));
}

}  // namespace
}  // namespace nelvo::test
