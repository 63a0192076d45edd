// The built program from its start to the first prompt and its command
// loop: port listing, choice of the port, prompt, quit, refusals.
#include <gtest/gtest.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <tuple>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

double clock_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


struct start_case {
  const char* name;
  const char* ports;
  const char* listing;
  std::vector<std::string> args;
  const char* input;
  std::string after_banner;
  int status;
  const char* err = "";  // why, for a refusal
};

class start : public ::testing::TestWithParam<start_case> {};

TEST_P(start, prints_the_listing_and_chooses_the_port) {
  const start_case& c = GetParam();
  scratch_dir d;
  std::vector<std::string> args = {"--emulate=.", std::string("--ports=") + c.ports,
                                   "--unit=none", "--trace=trace"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  run_result r = run_nelvo(args, c.input, d.path());
  EXPECT_EQ(r.out, std::string(c.listing) + "\n" + banner + c.after_banner);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // 0x04 to the chosen port's control register is the only access before
  // the first prompt; a refusal or no port makes none.
  std::string trace = read_file(d / "trace");
  if (c.status == 0) {
    unsigned words[4] = {};
    std::sscanf(c.ports, "%x,%x,%x,%x", &words[0], &words[1], &words[2], &words[3]);
    size_t asked = c.after_banner.find(") : ");
    int chosen = asked == std::string::npos ? 1 : c.after_banner[asked + 4] - '0';
    char only[16];
    std::snprintf(only, sizeof only, "w %x 04\n", words[chosen - 1] + 2);
    EXPECT_EQ(trace, only);
  } else {
    EXPECT_EQ(trace, "");
  }
}

const std::string two_ports = "port1 = 378\nport2 = 278\n";

const start_case start_cases[] = {
    {"one_port", "0x378,0,0,0", "port1 = 378\n", {}, "q\n", prompt, 0},
    {"two_ports_digit_2", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "2q\n",
     port_question(2) + "2\n" + prompt, 0},
    {"two_ports_enter", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "\rq\n",
     port_question(2) + "1\n" + prompt, 0},
    {"two_ports_line_feed_is_enter", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "\nq\n",
     port_question(2) + "1\n" + prompt, 0},
    {"two_ports_digit_3", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "3",
     port_question(2) + refused, 255,
     "nelvo: the key 3 names no port at the port's prompt; give 1 to 2, or Enter for port 1\n"},
    {"two_ports_digit_0", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "0",
     port_question(2) + refused, 255,
     "nelvo: the key 0 names no port at the port's prompt; give 1 to 2, or Enter for port 1\n"},
    {"two_ports_letter", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "a",
     port_question(2) + refused, 255,
     "nelvo: the key a names no port at the port's prompt; give 1 to 2, or Enter for port 1\n"},
    {"two_ports_esc", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "\x1b",
     port_question(2) + refused, 255,
     "nelvo: Esc was typed at the port's prompt; give 1 to 2, or Enter for port 1\n"},
    {"two_ports_input_ended", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {}, "",
     port_question(2) + refused, 255,
     "nelvo: the input ended at the port's prompt; give 1 to 2, or Enter for port 1\n"},
    {"first_word_zero", "0,0x278,0,0", "", {}, "q\n", "no printer port can be use !!!\n", 255,
     "nelvo: --ports gives 0 as its first word, and a word of 0 ends the table: it lists no port; give the port's "
     "address first (--ports=0x278,0,0,0)\n"},
    {"gap_ends_the_listing", "0x378,0,0x278,0", "port1 = 378\n", {}, "q\n",
     prompt, 0},
    {"repeat_ends_the_listing", "0x378,0x378,0x278,0", "port1 = 378\n", {}, "q\n",
     prompt, 0},
    {"three_ports", "0x3bc,0x378,0x278,0x278", "port1 = 3bc\nport2 = 378\nport3 = 278\n", {},
     "3q\n", port_question(3) + "3\n" + prompt, 0},
    {"four_ports", "0x3bc,0x378,0x278,0x2bc", "port1 = 3bc\nport2 = 378\nport3 = 278\nport4 = 2bc\n",
     {}, "4q\n", port_question(4) + "4\n" + prompt, 0},
    {"one_argument_is_ignored", "0x378,0x278,0,0", "port1 = 378\nport2 = 278\n", {"7"}, "2QUIT\n",
     port_question(2) + "2\n" + prompt, 0},
};

INSTANTIATE_TEST_SUITE_P(e2e_start, start, ::testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct argument_case {
  const char* ports;
  const char* number;
  bool accepted;
  const char* shown;
};

TEST(e2e_start_command_line, the_port_number_is_taken_as_written) {
  const argument_case cases[] = {
      {"0x3bc,0x378,0x278,0", "1", true, "1"},
      {"0x3bc,0x378,0x278,0", "2", true, "2"},
      {"0x3bc,0x378,0x278,0", "3", true, "3"},
      {"0x3bc,0x378,0x278,0", "+3", true, "3"},
      {"0x3bc,0x378,0x278,0", " 2abc", true, "2"},
      {"0x3bc,0x378,0x278,0", "0", false, ""},
      {"0x3bc,0x378,0x278,0", "-1", false, ""},
      {"0x3bc,0x378,0x278,0", "4", false, ""},
      {"0x3bc,0x378,0x278,0", "4294967298", false, ""},
      {"0x3bc,0x378,0x278,0", "99999999999999999999999999", false, ""},
      {"0x3bc,0x378,0x278,0", "-4294967294", false, ""},
      {"0x3bc,0x378,0x278,0", "abc", false, ""},
      {"0x378,0,0,0", "0", true, "1"},
      {"0x378,0,0,0", "abc", true, "1"},
      {"0x378,0,0,0", "9", true, "1"},
  };
  for (const argument_case& c : cases) {
    scratch_dir d;
    // The word names no file: an accepted port goes on to "file not found".
    run_result r = run_nelvo({"--emulate=.", std::string("--ports=") + c.ports, "--unit=none",
                              "--", c.number, "nothing.bin", "ignored"},
                             "", d.path());
    std::string tail = c.accepted ? std::string(c.shown) + "\nfile not found!!!\a\n" : refused;
    EXPECT_TRUE(r.out.ends_with(banner + "port select is : " + tail))
        << c.ports << " " << c.number << ":\n" << r.out;
    EXPECT_EQ(r.status, 255) << c.number;
    // A refusal says why, the number as written.
    if (!c.accepted) {
      EXPECT_EQ(r.err, "nelvo: the table lists 3 ports, not port " + std::string(c.number) + "; give 1 to 3\n");
    }
  }
}

TEST(e2e_start_command_line, asks_no_question_and_shows_no_prompt_and_knows_no_quit) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--ports=0x378,0x278,0,0", "--", "2", "q"}, "2\n",
                           d.path());
  EXPECT_EQ(r.out, two_ports + "\n" + banner + "port select is : 2\nfile not found!!!\a\n");
  EXPECT_EQ(r.status, 255);
}

TEST(e2e_start_loop, quit_words_in_any_case_end_with_status_0) {
  for (const char* word : {"q", "Q", "quit", "Quit", "QUIT", "qUiT"}) {
    scratch_dir d;
    run_result r = run_nelvo({"--emulate=."}, std::string("  \t") + word + "\nignored\n", d.path());
    EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + prompt) << word;
    EXPECT_EQ(r.status, 0) << word;
  }
}

TEST(e2e_start_loop, other_words_go_upper_cased_to_the_upload_and_empty_lines_wait) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=."}, "\n\n   quits\n\n\nfoo.bin q\n", d.path());
  EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + prompt + "file not found!!!\a\n" + prompt +
                       "file not found!!!\a\n" + prompt);
  EXPECT_EQ(r.status, 0);
  // a to z alone change, and all of them: the bytes beside them ('@', '[',
  // '`', '{') stay as they are.
  std::filesystem::create_directories(d / "unit");
  write_file(d / "@AZ`{[.Z", "x");
  r = run_nelvo({"--emulate=unit", "--", "1", "@az`{[.z"}, "", d.path());
  EXPECT_EQ(r.out, start_text + "@AZ`{[.Z => transfer .\n");
  r = run_nelvo({"--emulate=unit"}, "abcdefgh.ijk\nlmnopqrs.tuv\nwxyz\nq\n", d.path());
  EXPECT_EQ(r.err, "nelvo: ABCDEFGH.IJK: No such file or directory\nnelvo: LMNOPQRS.TUV: No such file or "
                   "directory\nnelvo: WXYZ: No such file or directory\n");
}

TEST(e2e_start_loop, the_end_of_input_ends_as_the_quit_command_does) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=."}, "nothing.bin", d.path());
  EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + prompt + "file not found!!!\a\n" + prompt);
  EXPECT_EQ(r.status, 0);
}

TEST(e2e_start_loop, a_word_of_more_than_127_characters_is_refused_whole) {
  scratch_dir d;
  std::string fits(127, 'a'), over(128, 'b');
  run_result r = run_nelvo({"--emulate=."}, fits + " " + over + "\nq\n", d.path());
  // A word of 127 characters is taken whole: as a path it holds no 8.3 name.
  EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + prompt + path_too_long + prompt + command_too_long + prompt);
  EXPECT_EQ(r.status, 0);
  // The command line's word: 128 characters and more do not fit, 127 do.
  for (size_t length : {128, 129, 200}) {
    r = run_nelvo({"--emulate=.", "1", std::string(length, 'c')}, "", d.path());
    EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + "port select is : 1\n" + command_too_long) << length;
    EXPECT_EQ(r.status, 255);
  }
  r = run_nelvo({"--emulate=.", "1", std::string(127, 'c')}, "", d.path());
  EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + "port select is : 1\n" + path_too_long);
}

// A usage error names the option, its value and why, in one line, and ends
// with status 2, as GNU tools do; nothing is printed on standard output.
TEST(e2e_start_options, a_bad_host_option_is_named_with_its_value_and_why) {
  scratch_dir d;
  struct cas {
    std::vector<std::string> args;
    std::string why;
  };
  const std::string range_16 = "out of range: 0 to 65535";
  const cas cases[] = {
      {{"--bogus"}, "--bogus: unknown option; nelvo --help lists the options"},
      {{"-x"}, "-x: unknown option; nelvo --help lists the options"},
      {{"--bo\ngus"}, "--bo\\x0Agus: unknown option; nelvo --help lists the options"},  // one line
      {{"--ver"}, "--ver: ambiguous, it begins --verbose, --version"},
      {{"--emulate=.", "--unit-="}, "--unit-: ambiguous, it begins --unit-choices, --unit-at, --unit-latency, --unit-byte-latency, "
                                    "--unit-stall, --unit-nibble-stall, --unit-reply, --unit-hook"},
      {{"--emulate=.", "--ports=0x378"}, "--ports=0x378: four port words are needed, W1,W2,W3,W4 (0 where there is no port)"},
      {{"--emulate=.", "--ports=0x378,0,0,-1"}, "--ports=0x378,0,0,-1: port word 4: not a whole number (decimal, or hexadecimal after 0x)"},
      {{"--emulate=.", "--ports=0x378,0,0,0x10000"}, "--ports=0x378,0,0,0x10000: port word 4: " + range_16},
      {{"--emulate=.", "--ports=0x378,0,0,0,0"}, "--ports=0x378,0,0,0,0: four port words are needed, W1,W2,W3,W4 (0 "
                                                  "where there is no port)"},
      {{"--emulate=.", "--unit-at=0x10000"}, "--unit-at=0x10000: out of range: 1 to 65535"},
      {{"--emulate=.", "--io-delay=1000000001"}, "--io-delay=1000000001: out of range: 0 to 1000000000"},
      {{"--emulate=.", "--unit=fast"}, "--unit=fast: must be old, new or none"},
      {{"--emulate=.", "--io-delay=x"}, "--io-delay=x: not a whole number (decimal, or hexadecimal after 0x)"},
      {{"--emulate=.", "--unit-stall=+5"}, "--unit-stall=+5: not a whole number (decimal, or hexadecimal after 0x)"},
      {{"--emulate=.", "--unit-at=0"}, "--unit-at=0: out of range: 1 to 65535"},
      {{"--emulate=.", "--drive=C"}, "--drive=C: must be X:DIR, a drive letter, a colon and a directory"},
      {{"--emulate=.", "--drive=C:"}, "--drive=C:: must be X:DIR, a drive letter, a colon and a directory"},
      {{"--emulate=.", "--drive=1:dir"}, "--drive=1:dir: must be X:DIR, a drive letter, a colon and a directory"},
      {{"--emulate="}, "--emulate=: needs a directory, the unit's storage"},
      {{"--emulate=.", "--trace="}, "--trace=: needs a file"},
      {{"--emulate=.", "--trace"}, "--trace: needs a value (--trace=VALUE)"},
      {{"--verbose=yes"}, "--verbose=yes: --verbose takes no value"},
      {{"--emulate=.", "--wait=0"}, "--wait=0: the wait must be longer than 0 seconds; leave --wait out to wait without end"},
      {{"--emulate=.", "--wait=-1"}, "--wait=-1: not a number of seconds (such as 5 or 1.5)"},
      {{"--emulate=.", "--wait=1e3"}, "--wait=1e3: not a number of seconds (such as 5 or 1.5)"},
      {{"--emulate=.", "--wait="}, "--wait=: not a number of seconds (such as 5 or 1.5)"},
      {{"--emulate=.", "--wait=2000000000"}, "--wait=2000000000: more than 1000000000 seconds"},
      {{"--emulate=.", "--wait=1.2.3"}, "--wait=1.2.3: not a number of seconds (such as 5 or 1.5)"},
      {{"--emulate=.", "--wait=."}, "--wait=.: not a number of seconds (such as 5 or 1.5)"},
      {{"--unit-choices=other", "--check"}, "--unit-choices=other: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--unit-latency=5", "--check"}, "--unit-latency=5: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--emulate=.", "--upload="}, "--upload=: needs a file"},
  };
  for (const cas& c : cases) {
    run_result r = run_nelvo(c.args, "q\n", d.path());
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_EQ(r.out, "") << c.why;
    EXPECT_EQ(r.err, "nelvo: " + c.why + "\n");
  }
  // A value at the top of its range is taken.
  for (std::vector<std::string> args : {std::vector<std::string>{"--unit-at=0xFFFF"}, {"--wait=1000000000"},
                                        {"--io-delay=1000000000", "--unit=none"}}) {
    args.insert(args.begin(), "--emulate=.");
    run_result r = run_nelvo(args, "q\n", d.path());
    EXPECT_EQ(r.status, 0) << args[1] << r.err;
    EXPECT_EQ(r.err, "") << args[1];
  }
  // A storage that is no directory is no usage error: the host's refusal,
  // after the program's own texts of a machine with no port.
  run_result r = run_nelvo({"--emulate=missing-dir"}, "q\n", d.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // A file there: its own cause.
  write_file(d / "a-file", "x");
  r = run_nelvo({"--emulate=a-file"}, "q\n", d.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("a-file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": Not a directory; give an existing directory to --emulate"), std::string::npos) << r.err;
  r = run_nelvo({"--emulate=missing-dir"}, "q\n", d.path());
  EXPECT_NE(r.err.find(": No such file or directory; give an existing directory to --emulate"), std::string::npos)
      << r.err;
}

// Options as getopt_long takes them: a value in the next argument, a
// unique prefix, anywhere before "--"; with POSIXLY_CORRECT, only before
// the first argument.
TEST(e2e_start_options, options_come_anywhere_before_the_end_of_options) {
  scratch_dir d;
  std::filesystem::create_directories(d / "unit");
  write_file(d / "f.txt", "f");
  run_result r = run_nelvo({"--emulate", "unit", "1", "f.txt", "--verb"}, "", d.path());
  EXPECT_EQ(r.out, start_text + "F.TXT => transfer .\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("nelvo: F.TXT: 1 of 1 bytes in ")) << r.err;
  // After --, an option is the program's own: an upload of -V.
  r = run_nelvo({"--emulate=unit", "--", "1", "-v"}, "", d.path());
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  EXPECT_EQ(r.err, "nelvo: -V: No such file or directory\n");
  // A second -- after the first is the program's own argument: a command word.
  r = run_nelvo({"--emulate=unit", "--", "1", "--"}, "", d.path());
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  EXPECT_EQ(r.err, "nelvo: --: No such file or directory\n");
  // POSIXLY_CORRECT: the first argument ends the options.
  r = run_nelvo({"--emulate=unit", "1", "f.txt", "--verbose"}, "", d.path(),
                {.env = {{"POSIXLY_CORRECT", "1"}}});
  EXPECT_EQ(r.out, start_text + "F.TXT => transfer .\n");
  EXPECT_EQ(r.err, "");
  // A value that looks like an option is a value, as getopt_long takes it.
  r = run_nelvo({"--emulate=unit", "--trace", "--x", "1", "f.txt"}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(d / "--x").starts_with("w 37a 04\n"));
  // A negative port number is written as an option, as getopt_long reads
  // it; after --, it is the port argument, refused as a port.
  r = run_nelvo({"--emulate=unit", "--ports=0x378,0x278,0,0", "-1", "f.txt"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: -1: unknown option; nelvo --help lists the options\n");
  EXPECT_EQ(r.status, 2);
  r = run_nelvo({"--emulate=unit", "--ports=0x378,0x278,0,0", "--", "-1", "f.txt"}, "", d.path());
  EXPECT_EQ(r.out, two_ports + "\n" + banner + "port select is : " + refused);
  EXPECT_EQ(r.status, 255);
  // Letters together are options one by one, as getopt_long takes them;
  // the refused one is named whatever stands before it.
  r = run_nelvo({"--quiet", "-Vx"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: -x: unknown option; nelvo --help lists the options\n");
  r = run_nelvo({"--quiet", "-xV"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: -x: unknown option; nelvo --help lists the options\n");
  r = run_nelvo({"--emulate=unit", "-hV"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("usage: nelvo")) << r.out;
  // Names cut short: a unique prefix with its value apart, and a prefix
  // that names no value-taking option with a value.
  r = run_nelvo({"--emu", "unit", "--trace=t", "--", "1", "f.txt"}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(d / "t").starts_with("w 37a 04\n"));
  r = run_nelvo({"--emulate=unit", "--qui=1"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: --qui=1: --quiet takes no value\n");
  r = run_nelvo({"--emulate=unit", "--trace=t", "--drive"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: --drive: needs a value (--drive=VALUE)\n");
  r = run_nelvo({"--emulate=unit", "--tra"}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: --tra: ambiguous, it begins --trace, --trace-time\n");
}

// Ways of reaching the port that contradict each other, options of the
// emulated unit with a real port, and operations that exclude each other:
// usage errors, each with its cause in one line.
TEST(e2e_start_options, options_that_contradict_are_refused) {
  scratch_dir d;
  struct cas {
    std::vector<std::string> args;
    std::string cause;
  };
  const cas cases[] = {
      {{"--emulate=.", "--direct"}, "--direct: does not go with --emulate=.; give one way to reach the port"},
      {{"--direct", "--ppdev"}, "--ppdev: does not go with --direct; give one way to reach the port"},
      {{"--ppdev", "--emulate=."}, "--emulate=.: does not go with --ppdev; give one way to reach the port"},
      {{"--direct", "--unit-stall=5"}, "--unit-stall=5: an option of the emulated unit; it does not go with --direct"},
      {{"--io-delay=5", "--ppdev"}, "--io-delay=5: an option of the emulated unit; it does not go with --ppdev"},
      {{"--unit=old"}, "--unit=old: an option of the emulated unit; it needs --emulate=DIR"},
      // Without --emulate the real port would be checked: refused.
      {{"--unit-choices=other", "--check"}, "--unit-choices=other: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--ppdev", "--ports=0x378,0,0,0"}, "--ports: does not go with --ppdev, which takes the kernel's table; use --direct"},
      {{"--emulate=.", "--upload=a", "1", "b"},
       "--upload: takes one argument at most, the port's number; the command is the option's"},
  };
  for (const cas& c : cases) {
    run_result r = run_nelvo(c.args, "q\n", d.path());
    EXPECT_EQ(r.status, 2) << c.cause;
    EXPECT_EQ(r.out, "") << c.cause;
    EXPECT_EQ(r.err, "nelvo: " + c.cause + "\n");
  }
  // The same way twice is no contradiction.
  run_result r = run_nelvo({"--emulate=.", "--emulate=.", "--unit=none"}, "q\n", d.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(e2e_start_options, port_words_are_decimal_or_0x_hexadecimal) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--ports=888,0X278,0956,0", "--unit=none"}, "\x1b", d.path());
  EXPECT_TRUE(r.out.starts_with("port1 = 378\nport2 = 278\nport3 = 3bc\n\n")) << r.out;
}

TEST(e2e_start_options, help_and_version_long_and_short) {
  scratch_dir d;
  for (const char* help : {"--help", "-h"}) {
    run_result r = run_nelvo({help}, "", d.path());
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_TRUE(r.out.starts_with("usage: nelvo")) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const char* version : {"--version", "-V"}) {
    run_result r = run_nelvo({"--emulate=.", version}, "", d.path());
    EXPECT_EQ(r.status, 0) << version;
    EXPECT_EQ(r.out, "nelvo 2.0.0\n");
  }
  // Anywhere before --; after it, -h is the program's own: an upload of -H.
  run_result r = run_nelvo({"--emulate=.", "7", "-h"}, "", d.path());
  EXPECT_TRUE(r.out.starts_with("usage: nelvo")) << r.out;
  r = run_nelvo({"--emulate=.", "--", "7", "-h"}, "", d.path());
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  // The help says what PORT is.
  r = run_nelvo({"--help"}, "", d.path());
  EXPECT_NE(r.out.find("PORT: the port's number in the listing nelvo prints first (1 to 4), not its address"),
            std::string::npos);
}

// --wait: a unit that never answers ends the wait after that long, between
// two attempts, with a line on standard error.
TEST(e2e_start_options, the_wait_gives_up_after_the_time_asked) {
  scratch_dir d;
  write_file(d / "a.txt", "a");
  double start = clock_now();
  run_result r = run_nelvo({"--emulate=.", "--unit=none", "--wait=1", "1", "a.txt"}, "", d.path());
  double took = clock_now() - start;
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, no_unit_line("upload of A.TXT", "1", " --emulate=. --unit=none") + "\n");
  EXPECT_TRUE(r.out.starts_with(start_text + "/\b-\b|\b")) << r.out;
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 30.0);  // the time asked and one attempt, on the slowest machine
  // A fraction of a second, given in the next argument.
  r = run_nelvo({"--emulate=.", "--unit=none", "--wait", "0.5", "1", "a.txt"}, "", d.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, no_unit_line("upload of A.TXT", "0.5", " --emulate=. --unit=none") + "\n");
}

// A line of --verbose: "nelvo: NAME: M of N bytes in S.sss s, R.r KB/s, REST".
bool verbose_line(const std::string& line, const std::string& moved, const std::string& rest) {
  std::string head = "nelvo: " + moved + " bytes in ";
  if (!line.starts_with(head) || !line.ends_with(", " + rest)) return false;
  // The time with its three decimals, "0.000 s", and the rate with one.
  size_t point = line.find('.', head.size()), s = line.find(" s, ", head.size());
  size_t rate_point = line.find('.', s), rate_end = line.find(" KB/s, ", s);
  if (point == std::string::npos || s != point + 4 || rate_point == std::string::npos || rate_end != rate_point + 2)
    return false;
  double seconds = -1, rate = -1;
  char s_unit[4] = {}, kb[8] = {};
  return std::sscanf(line.c_str() + head.size(), "%lf %3s %lf %7s", &seconds, s_unit, &rate, kb) == 4 &&
         std::string(s_unit) == "s," && std::string(kb) == "KB/s," && seconds >= 0 && seconds < 60 && rate >= 0;
}

// --verbose: a line a file on standard error; standard output unchanged.
TEST(e2e_start_options, verbose_tells_each_file_on_standard_error) {
  transfer_place p(transfer_place::files::none);
  write_file(p.d / "pc/a.txt", std::string(40000, 'a'));
  run_result quiet = p.run({"1", "a.txt"});
  std::filesystem::remove(p.d / "unit/A.TXT");
  run_result r = p.run({"--verbose", "1", "a.txt"});
  EXPECT_EQ(r.out, quiet.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(verbose_line(r.err, "A.TXT: 40000 of 40000", "old mode, port 1 (0x378), backend emulated, slowest answer 0 of 1,310,720 reads\n")) << r.err;
  // A download of two files, the second broken off, in new mode.
  std::filesystem::create_directories(p.d / "pc/down");
  write_file(p.d / "unit/B.TXT", std::string(100, 'b'));
  r = p.run({"--unit=new", "--verbose", "--unit-stall=" + std::to_string(15 + 1 + 15 + 40000 + 15 + 10),
                 "1", "/down\\*.txt"});
  size_t second = r.err.find('\n') + 1, third = r.err.find('\n', second) + 1;
  EXPECT_TRUE(verbose_line(r.err.substr(0, second), "DOWN\\A.TXT: 40000 of 40000", "new mode, port 1 (0x378), backend emulated, slowest answer 0 of 1,310,720 reads\n")) << r.err;
  EXPECT_EQ(r.err.substr(second, third - second),
            "nelvo: down/B.TXT: incomplete, 10 of 100 bytes arrived: block 0 broke off after 10 of 100 bytes; the "
            "wait for \"low nibble shown\" (Busy low) missed 1,310,720 reads; " +
                check_advice(" --emulate=" + p.d / "unit --unit=new --unit-stall=40056") + "\n");
  EXPECT_TRUE(verbose_line(r.err.substr(third), "DOWN\\B.TXT: 0 of 100", "new mode, port 1 (0x378), backend emulated, slowest answer 0 of 1,310,720 reads\n")) << r.err;
  EXPECT_EQ(r.status, 255);
  // Uploads broken off: the bytes the unit took, not the last one written.
  // Before the data go 20 bytes of header and fields.
  for (auto [stall, moved] : {std::pair{19, "0"}, {20, "0"}, {20 + 1000, "1000"}, {20 + 32768, "32768"},
                              {20 + 39999, "39999"}}) {
    std::filesystem::remove(p.d / "unit/A.TXT");
    r = p.run({"--verbose", "--unit-stall=" + std::to_string(stall), "1", "a.txt"});
    EXPECT_EQ(r.status, 255) << stall;
    // The line that tells the failure comes first.
    std::string last = r.err.substr(r.err.find("\nnelvo: A.TXT: ") + 1);
    EXPECT_TRUE(verbose_line(last, std::string("A.TXT: ") + moved + " of 40000", "old mode, port 1 (0x378), backend emulated, slowest answer 0 of 1,310,720 reads\n"))
        << r.err;
  }
  // A download that a signal ends: the line of the file in progress, with
  // the bytes that went into it.
  write_file(p.d / "unit/BIG.DAT", pattern_bytes(200000));
  r = p.run({"--verbose", "--unit-hook=[ \"$NELVO_UNIT_EVENT\" = more-data ] && kill $PPID",
                 "1", "/down\\big.dat"});
  EXPECT_EQ(r.signal, SIGTERM);
  // Then the line of every ending by a signal.
  const std::string ended = "nelvo: download of DOWN\\BIG.DAT: ended by SIGTERM\n";
  ASSERT_TRUE(r.err.ends_with(ended)) << r.err;
  EXPECT_TRUE(verbose_line(r.err.substr(0, r.err.size() - ended.size()), "DOWN\\BIG.DAT: 32768 of 200000",
                           "old mode, port 1 (0x378), backend emulated, slowest answer 0 of 1,310,720 reads, ended by a signal\n"))
      << r.err;
}

// How near the budgets the unit answers: --verbose gives each file's
// slowest answer in missed reads beside the budget of a byte; nelvo-trace
// gives it for each kind of wait. A unit whose answers show B reads late
// makes each byte's wait miss B reads when sending, and each of a byte's
// two waits B when receiving; one whose handshake answers show L reads
// late makes four of a handshake's five waits miss L.
TEST(e2e_start_options, the_slowest_answers_beside_their_budgets) {
  transfer_place p(transfer_place::files::none);
  std::filesystem::create_directories(p.d / "pc/down");
  write_file(p.d / "pc/a.txt", std::string(100, 'a'));
  struct cas {
    long handshake, byte;
  };
  for (cas c : {cas{0, 0}, cas{3, 777}, cas{100, 5000}}) {  // check_sync waits 8,192 passes
    std::string latencies = "--unit-latency=" + std::to_string(c.handshake);
    std::string byte_latency = "--unit-byte-latency=" + std::to_string(c.byte);
    auto grouped = [](long n) {
      std::string digits = std::to_string(n);
      for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
      return digits;
    };
    for (const char* word : {"a.txt", "/down\\a.txt"}) {
      bool up = word[0] != '/';
      run_result r = p.nelvo({latencies, byte_latency, "--verbose"}, {"1", word});
      EXPECT_EQ(r.status, 0) << word << r.err;
      long slowest = up ? c.byte : 2 * c.byte;
      EXPECT_TRUE(r.err.ends_with(", slowest answer " + grouped(slowest) + " of 1,310,720 reads\n")) << r.err;
      run_result t = run_program({NELVO_TRACE_BIN, p.d / "trace"}, "", p.d.path());
      EXPECT_NE(t.out.find("): slowest handshake: " + std::to_string(4 * c.handshake) + " of 8192 missed reads\n"),
                std::string::npos)
          << t.out;
      EXPECT_NE(t.out.find("): slowest answer to a byte: " + std::to_string(c.byte) + " of 1310720 missed reads\n"),
                std::string::npos)
          << t.out;
      if (!up) {
        EXPECT_NE(t.out.find("): slowest nibbles of a byte: " + std::to_string(2 * c.byte) +
                             " of 1310720 missed reads\n"),
                  std::string::npos)
            << t.out;
      }
    }
  }
  // A wait that ran out is no answer: the slowest stays the slowest of
  // those that came before, in the name field of an upload (each byte its
  // own call, whose read of the strobe state comes first: 776 missed) and
  // at the first byte of a download's second block.
  write_file(p.d / "unit/B.TXT", std::string(40000, 'b'));
  for (auto [word, stall, slowest] : {std::tuple{"a.txt", 5 + 4 + 2, "776"},
                                      std::tuple{"/down\\b.txt", 15 + 1 + 15 + 32768, "1,554"}}) {
    run_result r = p.run({"--unit-byte-latency=777", "--unit-stall=" + std::to_string(stall),
                              "--verbose", "1", word});
    EXPECT_EQ(r.status, 255) << word;
    EXPECT_TRUE(r.err.ends_with(std::string(", slowest answer ") + slowest + " of 1,310,720 reads\n")) << r.err;
  }
}

}  // namespace
}  // namespace nelvo::test
