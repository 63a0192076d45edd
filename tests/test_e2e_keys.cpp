// Keys: the port question and the connect-wait loop, from a pipe and on a
// terminal, and the terminal left as it was found on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

// Pipe: keys are the bytes as they stand, one per failed attempt.
TEST(e2e_keys_wait, esc_behind_two_keys_ends_at_the_third_failed_attempt) {
  struct cas {
    const char* name;
    std::string command;
    std::string shown;  // after "port select is : 1\n"
  };
  const cas cases[] = {
      {"upload_echoes", "demo.bin", "a/\bb-\b"},  // all but the Esc that ends it
      {"download_does_not", "/demo.bin", "/\b-\b"},
  };
  // The same whichever process runs first after the fork.
  run_limits delays[] = {{}, {.child_delay_ms = 200}, {.parent_delay_ms = 200}};
  for (const cas& c : cases) for (const run_limits& delay : delays) {
    scratch_dir d;
    write_file(d / "demo.bin", "x");
    run_result r = run_nelvo({"--emulate=.", "--unit=none", "--trace=trace", "1", c.command},
                             "ab\x1b" "cd", d.path(), delay);
    EXPECT_EQ(r.out, "port1 = 378\n\n" + banner + "port select is : 1\n" + c.shown) << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
    // Three attempts, old, new, old, each with its pattern and its failure
    // writes; the port is left at control 0x04, data 0x00.
    std::vector<std::string> w = writes(read_file(d / "trace"));
    std::vector<std::string> attempt_old = {"w 37a 04", "w 378 aa", "w 37a 00", "w 37a 04", "w 378 00"};
    std::vector<std::string> attempt_new = {"w 37a 04", "w 378 a5", "w 37a 00", "w 37a 04", "w 378 00"};
    std::vector<std::string> want = {"w 37a 04"};
    for (auto* a : {&attempt_old, &attempt_new, &attempt_old}) want.insert(want.end(), a->begin(), a->end());
    EXPECT_EQ(w, want) << c.name;
  }
}

TEST(e2e_keys_wait, a_wait_with_no_unit_is_golden) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--unit=none", "--trace=trace", "1", "/x"}, "\x1b",
                           d.path());
  EXPECT_EQ(r.status, 255);
  expect_golden("no_unit_esc.trace", read_file(d / "trace"));
}

TEST(e2e_keys_terminal, the_port_question_takes_one_key_without_enter) {
  struct cas {
    const char* key;
    std::string shown;
    int status;
  };
  const std::string cursor = "nelvo: a cursor or function key names no port at the port's prompt; give 1 to 2, or "
                             "Enter for port 1\n";
  const cas cases[] = {
      {"2", "2\n", 0},
      {"\r", "1\n", 0},
      {"\x1b", refused + "nelvo: Esc was typed at the port's prompt; give 1 to 2, or Enter for port 1\n", 255},
      {"\x1b[A", refused + cursor, 255},  // a cursor key gives 0 first
      {"x", refused + "nelvo: the key x names no port at the port's prompt; give 1 to 2, or Enter for port 1\n", 255},
      // Keys DOS has no code for come as an extended key all the same.
      {"\x1b[Z", refused + cursor, 255},   // shift-tab
      {"\x1b[E", refused + cursor, 255},   // keypad 5
      {"\x1b[25~", refused + cursor, 255},  // F13
      {"\x1bOM", refused + cursor, 255},   // keypad Enter
      {"\x1b[", refused + cursor, 255},    // Alt-[
      {"\x1b[99999999999999999999999999~", refused + cursor, 255},
  };
  for (const cas& c : cases) {
    scratch_dir d;
    run_result r = run_nelvo_pty({"--emulate=.", "--ports=0x378,0x278,0,0"},
                                 {{"(1-2) : ", c.key}, {"[quit] : ", "quit\r"}}, d.path());
    std::string want = "port1 = 378\nport2 = 278\n\n" + banner +
                       port_question(2) + c.shown;
    if (c.status == 0) want += prompt + "quit\n";
    EXPECT_EQ(r.out, crlf(want)) << c.key;
    EXPECT_EQ(r.status, c.status) << c.key;
  }
}

// A terminal that is not the process's controlling one (a start by
// setsid, a terminal handed over): no job control reaches it, so the
// program is no background job there and reads its keys.
TEST(e2e_keys_terminal, keys_are_read_on_a_terminal_that_is_not_the_controlling_one) {
  scratch_dir d;
  run_result r = run_pty({"/usr/bin/setsid", "-w", NELVO_BIN, "--emulate=.", "--ports=0x378,0x278,0,0"},
                         {{"(1-2) : ", "2"}, {"[quit] : ", "quit\r"}}, d.path());
  EXPECT_EQ(r.out, crlf("port1 = 378\nport2 = 278\n\n" + banner + port_question(2) + "2\n" + prompt + "quit\n"));
  EXPECT_EQ(r.status, 0);
}

// An Enter typed before the program left line mode is in the terminal's
// queue as LF: it is an Enter all the same.
TEST(e2e_keys_terminal, an_enter_typed_ahead_is_an_enter) {
  scratch_dir d;
  run_result r = run_nelvo_pty({"--emulate=.", "--ports=0x378,0x278,0,0"}, {{"[quit] : ", "quit\r"}}, d.path(),
                               {.typed_ahead = "\r"});
  // The terminal echoed the Enter as it was typed.
  EXPECT_EQ(r.out, crlf("\nport1 = 378\nport2 = 278\n\n" + banner +
                        port_question(2) + "1\n" + prompt + "quit\n"));
  EXPECT_EQ(r.status, 0);
}

// After Ctrl-Z and fg the shell has the terminal in line mode: the program
// takes it back into key mode, so that one key without Enter answers.
TEST(e2e_keys_terminal, after_a_stop_and_fg_a_key_needs_no_enter) {
  scratch_dir d;
  run_result r = run_nelvo_pty({"--emulate=.", "--ports=0x378,0x278,0,0"},
                               {{"(1-2) : ", "", SIGTSTP}, {"", "2", 0, true},
                                {"[quit] : ", "quit\r"}},
                               d.path());
  EXPECT_EQ(r.out, crlf("port1 = 378\nport2 = 278\n\n" + banner +
                        port_question(2) + "2\n" + prompt + "quit\n"));
  EXPECT_EQ(r.status, 0);
}

// A signal in the middle of the wait: the trace ends with a whole line and
// holds every failed attempt the spinner showed.
TEST(e2e_keys_terminal, the_trace_is_whole_when_a_signal_ends_the_program) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    scratch_dir d;
    run_result r = run_nelvo_pty({"--emulate=.", "--unit=none", "--trace=trace", "1", "/x"},
                                 {{"|\b\\\b|\b", "", sig}}, d.path());
    EXPECT_EQ(r.signal, sig);  // ended by the signal itself, as its parent sees it
    std::string trace = read_file(d / "trace");
    ASSERT_FALSE(trace.empty()) << sig;
    EXPECT_EQ(trace.back(), '\n') << sig;
    size_t failed = 0;
    for (const std::string& w : writes(trace)) failed += w == "w 378 00";
    size_t shown = 0;
    for (char c : r.out) shown += c == '\b';
    EXPECT_GE(failed, shown) << sig;
    EXPECT_GE(shown, 5u) << sig;
  }
}

TEST(e2e_keys_terminal, a_cursor_key_is_two_codes_over_two_attempts_and_a_lone_esc_is_27) {
  scratch_dir d;
  write_file(d / "demo.bin", "x");
  // Typed ahead with the terminal's echo off: nothing but the program's
  // own output shows. The upload echoes code 0 and the scan code 72 ('H'),
  // not the Esc that ends it.
  run_result r = run_nelvo_pty({"--emulate=.", "--unit=none", "1", "demo.bin"}, {}, d.path(),
                               {"\x1b[A\x1b", false});
  const std::string by_esc = crlf("nelvo: upload of DEMO.BIN: ended by Esc in the wait for the unit at port 1 (0x378)\n");
  EXPECT_EQ(r.out, crlf("port1 = 378\n\n" + banner + "port select is : 1\n") +
                       std::string("\0/\bH-\b", 6) + by_esc);
  EXPECT_EQ(r.status, 255);
}

// Every cursor, editing and function key a terminal sends, as DOS numbers
// it: code 0, then its scan code, each read by a failed attempt of its own
// and echoed by the upload; Esc ends the wait after them.
TEST(e2e_keys_terminal, each_key_sequence_gives_its_dos_scan_code) {
  scratch_dir d;
  write_file(d / "demo.bin", "x");
  struct cas {
    const char* keys;
    int scan;
  };
  const cas cases[] = {
      {"\x1b[A", 72},   {"\x1b[B", 80},   {"\x1b[C", 77},   {"\x1b[D", 75},   {"\x1b[H", 71},
      {"\x1b[F", 79},   {"\x1bOH", 71},   {"\x1bOF", 79},   {"\x1b[E", 76},   {"\x1b[Z", 15},
      {"\x1bOP", 59},   {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},   {"\x1b[1~", 71},
      {"\x1b[7~", 71},  {"\x1b[4~", 79},  {"\x1b[8~", 79},  {"\x1b[2~", 82},  {"\x1b[3~", 83},
      {"\x1b[5~", 73},  {"\x1b[6~", 81},  {"\x1b[11~", 59}, {"\x1b[15~", 63}, {"\x1b[17~", 64},
      {"\x1b[21~", 68}, {"\x1b[23~", 133}, {"\x1b[24~", 134}, {"\x1b[1;5A", 72},
      {"\x1b[25~", '~'},  // a key DOS has no code for: its last byte
  };
  for (const cas& c : cases) {
    run_result r = run_nelvo_pty({"--emulate=.", "--unit=none", "1", "demo.bin"}, {}, d.path(),
                                 {std::string(c.keys) + "\x1b", false});
    EXPECT_EQ(r.out, crlf("port1 = 378\n\n" + banner + "port select is : 1\n") + std::string("\0/\b", 3) +
                         char(c.scan) + "-\b" +
                         crlf("nelvo: upload of DEMO.BIN: ended by Esc in the wait for the unit at port 1 (0x378)\n"))
        << c.keys + 1;
    EXPECT_EQ(r.status, 255) << c.keys + 1;
  }
}

TEST(e2e_keys_terminal, words_are_read_a_line_at_a_time_and_the_rest_of_a_line_waits) {
  scratch_dir d;
  run_result r = run_nelvo_pty({"--emulate=."},
                               {{"[quit] : ", "a.txt   b.txt\r"}, {"[quit] : ", ""},
                                {"[quit] : ", "q\r"}},
                               d.path());
  // The terminal shows standard error too: the cause of each file error.
  EXPECT_EQ(r.out, crlf("port1 = 378\n\n" + banner + prompt + "a.txt   b.txt\nfile not found!!!\a\n" +
                        "nelvo: A.TXT: No such file or directory\n" + prompt + "file not found!!!\a\n" +
                        "nelvo: B.TXT: No such file or directory\n" + prompt + "q\n"));
  EXPECT_EQ(r.status, 0);
}

// The terminal mode after the program, as stty shows it.
std::string stty_after(const std::string& script, const std::vector<pty_step>& steps,
                       const std::string& cwd) {
  run_result r = run_pty({"/bin/sh", "-c", script + "; echo status=$?; stty -a"}, steps, cwd);
  return r.out;
}

TEST(e2e_keys_terminal, the_mode_is_restored_on_every_way_out) {
  struct cas {
    const char* name;
    std::string script;
    std::vector<pty_step> steps;
    const char* status;
  };
  const std::string run = "trap : INT; \"$NELVO\" --emulate=. --unit=none";
  const cas cases[] = {
      {"esc", run + " 1 /x", {{"port select is : 1", ""}, {"\b", "\x1b"}}, "status=255"},
      {"ctrl_c", run + " 1 /x", {{"port select is : 1", ""}, {"\b", "\x03"}}, "status=130"},
      {"sigterm", "trap : TERM; \"$NELVO\" --emulate=. --unit=none 1 /x",
       {{"port select is : 1", ""}, {"\b", "", SIGTERM}}, "status=143"},
      {"quit", run, {{"[quit] : ", "q\r"}}, "status=0"},
  };
  for (const cas& c : cases) {
    scratch_dir d;
    write_file(d / "X", "earlier");
    std::string out = stty_after(c.script, c.steps, d.path());
    // Nothing was received: the file of the request stays, nothing is added.
    EXPECT_EQ(read_file(d / "X"), "earlier") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1) << c.name;
    EXPECT_NE(out.find(c.status), std::string::npos) << c.name << ":\n" << out;
    size_t after = out.find("status=");
    ASSERT_NE(after, std::string::npos) << c.name;
    std::string mode = out.substr(after);
    EXPECT_NE(mode.find(" icanon"), std::string::npos) << c.name << ":\n" << mode;
    EXPECT_NE(mode.find(" echo "), std::string::npos) << c.name << ":\n" << mode;
    EXPECT_NE(mode.find(" icrnl"), std::string::npos) << c.name << ":\n" << mode;
  }
}

}  // namespace
}  // namespace nelvo::test
