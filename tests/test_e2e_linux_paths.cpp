// --upload=FILE and --download=DIR/NAME: Linux paths as any Linux tool takes
// them (absolute or relative, any length, any case, spaces), of which only
// the 8.3 name crosses the cable; the texts and statuses of command-line mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

class e2e_linux_paths : public ::testing::Test, public transfer_place {
 protected:
  e2e_linux_paths() : transfer_place(files::none) { std::filesystem::create_directories(pc); }
  // nelvo on the cable, run from cwd.
  run_result nelvo(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "") {
    return run_nelvo(on_the_cable(args), input, cwd);
  }
  // A directory no DOS path could name: long, with spaces and both cases.
  const std::string pc = d / ("My Projects/" + std::string(70, 'x') + "/Firmware Images");
};

// From /, an upload by absolute path: an upload, never a download of the
// unit's file of that name over the local one.
TEST_F(e2e_linux_paths, an_upload_by_absolute_path_sends_the_file) {
  write_file(pc + "/hello.txt", "the PC's own");
  write_file(d / "unit/HELLO.TXT", "the unit's");
  for (const std::string& option : {"--upload=" + pc + "/hello.txt", std::string("--upload")}) {
    std::vector<std::string> args = {option};
    if (option == "--upload") args.push_back(pc + "/hello.txt");
    args.push_back("1");
    run_result r = nelvo(args, "/");
    EXPECT_EQ(r.out, start_text + pc + "/hello.txt => transfer .\n") << option;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(pc + "/hello.txt"), "the PC's own");
    EXPECT_EQ(read_file(d / "unit/HELLO.TXT"), "the PC's own");
    // Only the 8.3 name, upper-cased, crossed the cable.
    EXPECT_EQ(hex(bytes_sent(trace()).substr(0, 20)),
              "4B 58 37 52 00 0C 00 00 00 48 45 4C 4C 4F 20 20 20 54 58 54");
    write_file(d / "unit/HELLO.TXT", "the unit's");
  }
  // A relative path, and the path names exactly the entry a Linux tool opens.
  run_result r = nelvo({"--upload=Firmware Images/hello.txt", "1"}, pc + "/..");
  EXPECT_EQ(r.out, start_text + "Firmware Images/hello.txt => transfer .\n");
  r = nelvo({"--upload=Firmware Images/HELLO.TXT", "1"}, pc + "/..");
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  EXPECT_EQ(r.err, "nelvo: Firmware Images/HELLO.TXT: No such file or directory\n");
  EXPECT_EQ(r.status, 255);
}

// A name that cannot cross the cable is refused with its reason before the
// unit is contacted: the idle write is the trace's only access.
TEST_F(e2e_linux_paths, an_upload_whose_name_is_no_8_3_name_is_refused_up_front) {
  struct cas {
    const char* name;
    const char* why;
  };
  const cas cases[] = {
      {"firmware-image.bin", "does not fit 8.3: a name of at most 8 characters, a dot and an extension of at most 3"},
      {"fw.tar.gz", "has more than one dot: an 8.3 name has one at most"},
      {"my fw.bin", "holds \" \", which an 8.3 name may not"},
      {"C:fw.bin", "holds \":\", which an 8.3 name may not"},
      {"fw?.bin", "holds \"?\", which an 8.3 name may not"},
      {".profile", "has nothing before the dot"},
  };
  for (const cas& c : cases) {
    write_file(pc + "/" + c.name, "x");
    run_result r = nelvo({"--upload=" + pc + "/" + c.name, "1"}, d.path());
    EXPECT_EQ(r.out, start_text) << c.name;
    EXPECT_EQ(r.err, "nelvo: " + pc + "/" + c.name + ": its name " + c.why + "\n");
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"}) << c.name;
  }
  // Every byte an 8.3 name may not hold, in the name and in the extension
  // (a slash cannot stand in a Linux name).
  std::string refused = "\\:\"<>|+,;=[]*? ";
  for (int c = 1; c < 0x20; ++c) refused += char(c);
  refused += '\x7f';
  for (char c : refused) {
    for (std::string name : {std::string("A") + c + "B.BIN", std::string("AB.B") + c + "N"}) {
      write_file(pc + "/" + name, "x");
      run_result r = nelvo({"--upload=" + pc + "/" + name, "1"}, d.path());
      std::string why = c < 0x20 || c == 0x7f ? "holds a control byte, which an 8.3 name may not"
                                              : std::string("holds \"") + c + "\", which an 8.3 name may not";
      EXPECT_TRUE(r.err.ends_with(": its name " + why + "\n")) << int(c) << " " << r.err;
      EXPECT_EQ(r.status, 255) << int(c);
      EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"}) << int(c);
      std::filesystem::remove(pc + "/" + name);
    }
  }
}

// A download into a Linux directory: the request's name upper-cased with
// its wildcards, the files written there under every rule of a download.
TEST_F(e2e_linux_paths, a_download_writes_into_the_directory_as_given) {
  write_file(d / "unit/A.TXT", "first");
  write_file(d / "unit/B.TXT", pattern_bytes(40000));
  write_file(d / "unit/C.BIN", "not asked for");
  std::filesystem::create_directories(pc + "/down");
  run_result r = nelvo({"--download", pc + "/down/*.txt", "1"}, "/");
  EXPECT_EQ(r.out, start_text + "total file=2\n" + pc + "/down/A.TXT <= recive .\n" + pc +
                       "/down/B.TXT <= recive ..\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(pc + "/down/A.TXT"), "first");
  EXPECT_TRUE(read_file(pc + "/down/B.TXT") == pattern_bytes(40000));
  EXPECT_FALSE(exists(pc + "/down/C.BIN"));
  EXPECT_EQ(hex(bytes_sent(trace())), "4B 58 37 57 2A 20 20 20 20 20 20 20 54 58 54");
  // No directory: the current one. A read-only file there is refused up front.
  write_file(pc + "/A.TXT", "kept");
  chmod((pc + "/A.TXT").c_str(), 0444);
  // Without a port number and with one port, nothing is asked.
  r = nelvo({"--download=a.txt"}, pc);
  EXPECT_EQ(r.out, one_port + banner + "total file=1\nA.TXT <= recive open error !!!\a\n");
  EXPECT_EQ(r.err, "nelvo: A.TXT: read-only\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(pc + "/A.TXT"), "kept");
  // A request that is no 8.3 name is refused before the unit is contacted.
  r = nelvo({"--download=" + pc + "/down/long-name.txt"}, "/");
  EXPECT_EQ(r.out, one_port + banner);
  EXPECT_EQ(r.err, "nelvo: long-name.txt: the request does not fit 8.3: a name of at most 8 characters, a "
                   "dot and an extension of at most 3\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"});
}

// A file the request does not match (here nAck held low turns HELLO.TXT
// into @EDDG.TPT on its way) is said with both names. --download writes
// none of it (a garbled name could be that of a file of the user's), and
// with no file that matches its status is not 0; a command word writes it,
// and its status stays the program's own.
TEST_F(e2e_linux_paths, a_file_the_request_does_not_match_is_said) {
  write_file(d / "unit/HELLO.TXT", "hi");
  std::filesystem::create_directories(pc + "/down");
  const std::string said = ", which the request HELLO.TXT does not match";
  const std::string op = "nelvo: download of hello.txt into " + pc + "/down/: ";
  run_result r = nelvo({"--cable-stuck=nAck=0", "--download=" + pc + "/down/hello.txt", "1"}, "/");
  EXPECT_EQ(r.out, start_text + "total file=1\n");
  EXPECT_EQ(r.err, op + "the unit also sent @EDDG.TPT, 2 bytes" + said + ": taken and dropped (--download=" + pc +
                       "/down/ takes every file the unit offers)\n" + op +
                       "the unit has no file that matches HELLO.TXT: it sent @EDDG.TPT, none of them written; a bad "
                       "cable can garble names (nelvo --check --round-trip tells)\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(exists(pc + "/down/@EDDG.TPT"));
  r = nelvo({"--cable-stuck=nAck=0", "1", "/down/hello.txt"}, pc);
  EXPECT_EQ(r.out, start_text + "total file=1\nDOWN/@EDDG.TPT <= recive .\n");
  EXPECT_EQ(r.err, "nelvo: download of DOWN/HELLO.TXT: the unit sent @EDDG.TPT" + said + "\n");
  EXPECT_EQ(r.status, 0);
  // What the request matches is no news: wildcards, and every file.
  for (const char* request : {"/down/h*.t?t", "/down/"}) {
    r = nelvo({"1", request}, pc);
    EXPECT_EQ(r.err, "") << request;
    EXPECT_EQ(r.status, 0) << request;
  }
}

// A file dropped for its name is still taken whole: one that breaks off,
// or one of a negative length, ends the download, said, status 255; what
// the request matched before it is written.
TEST_F(e2e_linux_paths, a_dropped_file_that_does_not_come_whole_fails_the_download) {
  std::filesystem::create_directories(pc + "/down");
  const std::string op = "nelvo: download of hello.txt into down/: ";
  struct cas {
    std::string reply, err;
  };
  const cas cases[] = {
      {"\x02" + record(2, "HELLO", "TXT") + "hi" + record(5, "FW", "BIN") + "ab",
       op + "the unit sent FW.BIN, which the request HELLO.TXT does not match: incomplete, 2 of 5 bytes arrived: block 0 "
            "broke off after 2 of 5 bytes; the wait for \"low nibble shown\" (Busy low) missed 1,310,720 reads; " +
           check_advice(" --emulate=" + d / "unit --unit-reply=" + d / "reply") + "\n"},
      {"\x02" + record(2, "HELLO", "TXT") + "hi" + record(0x80000000u, "FW", "BIN"),
       op + "the unit sent FW.BIN with a negative length, -2,147,483,648: a download stops there\n"},
  };
  for (const cas& c : cases) {
    std::filesystem::remove(pc + "/down/HELLO.TXT");
    run_result r = nelvo({reply(c.reply), "--download=down/hello.txt", "1"}, pc);
    EXPECT_EQ(r.out, start_text + "total file=2\ndown/HELLO.TXT <= recive .\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(pc + "/down/HELLO.TXT"), "hi");
    EXPECT_FALSE(exists(pc + "/down/FW.BIN"));
  }
}

// An upload whose second block does not go out whole says which, as a
// command word's does: the block counted from 0, the bytes of it that went.
TEST_F(e2e_linux_paths, a_block_that_fails_is_told_as_by_a_command_word) {
  write_file(pc + "/big.bin", pattern_bytes(40000));
  run_result r = nelvo({"--unit-stall=" + std::to_string(20 + 32768 + 99), "--upload=" + pc + "/big.bin", "1"}, "/");
  EXPECT_EQ(r.out, start_text + pc + "/big.bin => transfer ..(1:64)\n");
  EXPECT_EQ(r.status, 255);
}

// Without a port number the port is chosen as interactive mode chooses it.
TEST_F(e2e_linux_paths, without_a_port_number_the_port_is_asked_for) {
  write_file(pc + "/fw.bin", "firmware");
  run_result r = run_nelvo({"--emulate=" + d / "unit", "--ports=0x278,0x378,0,0", "--unit-at=0x378",
                            "--upload=" + pc + "/fw.bin"},
                           "2", d.path());
  EXPECT_EQ(r.out, "port1 = 278\nport2 = 378\n\n" + banner + port_question(2) + "2\n" +
                       pc + "/fw.bin => transfer .\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d / "unit/FW.BIN"), "firmware");
}

}  // namespace
}  // namespace nelvo::test
