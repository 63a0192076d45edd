// Every failure explained on standard error, beside the console's own
// texts: which operation and file, which field or block, which wait on
// which line after how many reads, and how much went; and the mistakes a
// Linux path shows before the unit is contacted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

const std::string old_answer_low = "the wait for \"byte answered\" (nAutoFd low) missed 1,310,720 reads";
const std::string old_answer_high = "the wait for \"byte answered\" (nAutoFd high) missed 1,310,720 reads";
const std::string busy_low = "the wait for \"low nibble shown\" (Busy low) missed 1,310,720 reads";

struct cas {
  long stall;  // bytes the unit answers from the handshake on
  std::string err;
};

// A failure of the link ends with the way out: the check with the run's
// options.
std::string advised(const transfer_place& p, const std::string& options) {
  return "; " + check_advice(" --emulate=" + p.d / "unit" + options);
}

// An upload of DEMO.BIN (40,000 bytes): 5 bytes of header, 4 of length,
// 11 of name, then the data; the unit stops after each part in turn.
TEST(e2e_explained, every_upload_failure_names_its_part_wait_and_bytes) {
  const std::string op = "nelvo: upload of DEMO.BIN: ";
  const cas cases[] = {
      {0, op + "the header: 0 of 5 bytes taken; " + old_answer_low},
      {2, op + "the header: 2 of 5 bytes taken; " + old_answer_low},
      {5, op + "the length field: 0 of 4 bytes taken; " + old_answer_high},
      {6, op + "the length field: 1 of 4 bytes taken; " + old_answer_low},
      {9, op + "the name field: 0 of 11 bytes taken; " + old_answer_high},
      {18, op + "the name field: 9 of 11 bytes taken; " + old_answer_low},
      // The name field's last byte is put out; block 0 waits for its answer.
      {20, op + "block 0: 0 of 32,768 bytes taken; " + old_answer_low + "; 0 of 40,000 bytes of the file taken"},
      {21, op + "block 0: 1 of 32,768 bytes taken; " + old_answer_high + "; 1 of 40,000 bytes of the file taken"},
      {1020, op + "block 0: 1,000 of 32,768 bytes taken; " + old_answer_low + "; 1,000 of 40,000 bytes of the file taken"},
      {20 + 32768, op + "block 1: 0 of 7,232 bytes taken; " + old_answer_low + "; 32,768 of 40,000 bytes of the file taken"},
      {20 + 39999, op + "the last byte of block 1: 0 of 1 byte taken; " + old_answer_high +
                       "; 39,999 of 40,000 bytes of the file taken"},
  };
  for (const cas& c : cases) {
    transfer_place p;
    for (const char* word : {"demo.bin", "--upload=DEMO.BIN"}) {
      std::vector<std::string> args = {"--unit-stall=" + std::to_string(c.stall), "1", word};
      if (word[0] == '-') std::swap(args[1], args[2]);
      run_result r = p.run(args);
      EXPECT_EQ(r.err, c.err + advised(p, " --unit-stall=" + std::to_string(c.stall)) + "\n") << c.stall << " " << word;
      EXPECT_EQ(r.status, 255) << c.stall;
    }
  }
}

// A download of every file (ONE.DAT of 40,000 bytes, TWO.DAT of 100): 4
// bytes of header, 11 of name, the switch, the count, each record and the
// data. A file broken off says how much of it arrived.
TEST(e2e_explained, every_download_failure_names_its_part_wait_and_bytes) {
  const std::string op = "nelvo: download of every file into down/: ";
  const cas cases[] = {
      {0, op + "the header: 0 of 4 bytes taken; " + old_answer_low},
      {4, op + "the name field of the request: 0 of 11 bytes taken; " + old_answer_low},
      {13, op + "the name field of the request: 9 of 11 bytes taken; " + old_answer_high},
      // The request's last byte is put out; the switch waits for its answer.
      {14, op + "the switch to receiving: the wait for \"byte answered\" (nAutoFd low) missed 8,192 passes"},
      {15, op + "the file count: 0 of 1 byte came; " + busy_low},
      {16 + 4, op + "the record of file 1 of 2: 4 of 15 bytes came; " + busy_low},
      {31 + 1000, "nelvo: down/ONE.DAT: incomplete, 1,000 of 40,000 bytes arrived: block 0 broke off after 1,000 of "
                  "32,768 bytes; " + busy_low},
      {31 + 32768 + 7, "nelvo: down/ONE.DAT: incomplete, 32,775 of 40,000 bytes arrived: block 1 broke off after 7 "
                       "of 7,232 bytes; " + busy_low},
      {31 + 40000, op + "the record of file 2 of 2: 0 of 15 bytes came; " + busy_low},
      {46 + 40000 + 99, "nelvo: down/TWO.DAT: incomplete, 99 of 100 bytes arrived: block 0 broke off after 99 of 100 "
                        "bytes; " + busy_low},
  };
  for (const cas& c : cases) {
    transfer_place p;
    run_result r = p.run({"--unit-stall=" + std::to_string(c.stall), "--download=down/", "1"});
    EXPECT_EQ(r.err, c.err + advised(p, " --unit-stall=" + std::to_string(c.stall)) + "\n") << c.stall;
    EXPECT_EQ(r.status, 255) << c.stall;
  }
}

// The switch to receiving in new mode, and a request that no file matches:
// a script can tell it from a dead cable.
TEST(e2e_explained, a_request_no_file_matches_and_a_failed_switch) {
  transfer_place p;
  run_result r = p.run({"1", "/down\\*.txt"});
  EXPECT_EQ(r.out, start_text + "total file=0\nno data recive\n");
  EXPECT_EQ(r.err, "nelvo: download of DOWN\\*.TXT: the unit has no file that matches *.TXT\n");
  EXPECT_EQ(r.status, 255);
  std::filesystem::remove(p.d / "unit/ONE.DAT");
  std::filesystem::remove(p.d / "unit/TWO.DAT");
  r = p.run({"--download=down/", "1"});
  EXPECT_EQ(r.err, "nelvo: download of every file into down/: the unit offers no file\n");
  // New mode: the unit never takes the request's last byte, so the switch
  // to receiving waits for its answer on select.
  r = p.run({"--unit=new", "--unit-stall=14", "--download=down/", "1"});
  EXPECT_EQ(r.out, start_text + "/\bSync busy error!\a\n");
  EXPECT_EQ(r.err, "nelvo: download of every file into down/: the switch to receiving: the wait for \"byte "
                   "answered\" (Select low) missed 8,192 passes" +
                       advised(p, " --unit=new --unit-stall=14") + "\n");
}

// With Linux paths, a local mistake is refused before the unit is
// contacted: with no unit on the cable it is told at once, not after the
// wait.
TEST(e2e_explained, local_mistakes_of_linux_paths_are_refused_before_the_unit) {
  transfer_place p;
  std::filesystem::create_directories(p.d / "pc/ro");
  chmod((p.d / "pc/ro").c_str(), 0555);
  std::filesystem::create_directories(p.d / "pc/adir");
  struct local {
    std::vector<std::string> args;
    std::string out, err;
  };
  const bool root = geteuid() == 0;
  std::vector<local> cases = {
      {{"--download=nowhere/x.dat"}, "open error !!!\a\n", "nelvo: nowhere: No such file or directory\n"},
      {{"--upload=missing.bin"}, "file not found!!!\a\n", "nelvo: missing.bin: No such file or directory\n"},
      {{"--upload=adir"}, "file not found!!!\a\n",
       "nelvo: adir: not a regular file (a FIFO, a device or a directory); name a file\n"},
  };
  if (!root) cases.push_back({{"--download=ro/x.dat"}, "open error !!!\a\n", "nelvo: ro: Permission denied\n"});
  for (const local& c : cases) {
    std::vector<std::string> args = {"--unit=none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("1");
    run_result r = p.run(args);
    EXPECT_EQ(r.out, start_text + c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 255) << c.args[0];
  }
}

}  // namespace
}  // namespace nelvo::test
