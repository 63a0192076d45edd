// nelvo in scripts and logs: several operations in one run, no spinner or
// dots with --quiet, the trace on standard error, a trace that cannot be
// written, a --download that names
// a directory refused with the way to say what was meant, a paced wait, a
// job in the background, the end by a signal as a parent sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "console_texts.h"
#include "platform/trace_line.h"
#include "support.h"

namespace nelvo::test {
namespace {

class e2e_scripts : public ::testing::Test, protected transfer_place {};

// --upload and --download each more than once: done in the order given,
// as interactive mode would do them; 0 only when every one moved
// everything, and each failure named.
TEST_F(e2e_scripts, several_operations_run_in_the_order_given) {
  write_file(d / "pc/SMALL.TXT", "small");
  run_result r = run({"--upload=DEMO.BIN", "--download=down/one.dat", "--upload=SMALL.TXT",
                        "--download=down/", "1"});
  EXPECT_EQ(r.out, start_text + "DEMO.BIN => transfer ..\n" + "total file=1\ndown/ONE.DAT <= recive ..\n" +
                       "SMALL.TXT => transfer .\n" +
                       "total file=4\ndown/DEMO.BIN <= recive ..\ndown/ONE.DAT <= recive ..\n"
                       "down/SMALL.TXT <= recive .\ndown/TWO.DAT <= recive .\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(d / "pc/down/SMALL.TXT") == "small");
  // One that fails at the unit does not stop those after it; the status
  // tells it.
  r = run({"--download=down/none.dat", "--download=down/two.dat", "1"});
  EXPECT_EQ(r.out, start_text + "total file=0\nno data recive\n" + "total file=1\ndown/TWO.DAT <= recive .\n");
  EXPECT_EQ(r.err, "nelvo: download of none.dat into down/: the unit has no file that matches NONE.DAT\n");
  EXPECT_EQ(r.status, 255);
}

// The local side of every operation (its file, its directory, its name) is
// looked at before the first one: one that cannot be done refuses the run,
// and nothing has crossed the cable.
TEST_F(e2e_scripts, an_operation_that_cannot_be_done_refuses_the_run_before_the_first) {
  struct cas {
    std::vector<std::string> args;
    std::string out, err;
  };
  const cas cases[] = {
      {{"--upload=DEMO.BIN", "--upload=missing.bin", "1"}, "file not found!!!\a\n",
       "nelvo: missing.bin: No such file or directory\n"
       "nelvo: --upload=missing.bin cannot be done, so none of the 2 operations ran\n"},
      {{"--upload=DEMO.BIN", "--download=missing/", "1"}, "open error !!!\a\n",
       "nelvo: missing: No such file or directory\n"
       "nelvo: --download=missing/ cannot be done, so none of the 2 operations ran\n"},
      {{"--download=down/", "--upload=toolongname.bin", "1"}, "",
       "nelvo: toolongname.bin: its name does not fit 8.3: a name of at most 8 characters, a dot and an "
       "extension of at most 3\n"
       "nelvo: --upload=toolongname.bin cannot be done, so none of the 2 operations ran\n"},
      {{"--download=down/a.b.c", "1"}, "", "nelvo: a.b.c: the request has more than one dot: an 8.3 name has one at most\n"},
  };
  for (const cas& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--trace=" + d / "trace");
    run_result r = run(args);
    EXPECT_EQ(r.out, start_text + c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.status, 255) << c.args[1];
    EXPECT_EQ(writes(read_file(d / "trace")), std::vector<std::string>{"w 37a 04"}) << c.args[1];
  }
  EXPECT_FALSE(exists(d / "unit/DEMO.BIN"));
}

// A failure that ends the program during one operation (here the wait's
// limit) names those it leaves undone.
TEST_F(e2e_scripts, a_failure_that_ends_the_run_names_what_is_left_undone) {
  run_result r = run({"--unit=none", "--wait=0.01", "--upload=DEMO.BIN", "--download=down/", "--upload=DEMO.BIN", "1"});
  EXPECT_EQ(r.err, no_unit_line("upload of DEMO.BIN", "0.01", " --emulate=" + d / "unit --unit=none") +
                       "; not done: --download=down/, --upload=DEMO.BIN\n");
  EXPECT_EQ(r.status, 255);
}

// --quiet: no spinner step and no dot; every other text as it was.
TEST_F(e2e_scripts, quiet_leaves_out_the_spinner_and_the_dots) {
  run_result r = run({"--quiet", "--unit=new", "1", "demo.bin"});
  EXPECT_EQ(r.out, start_text + "DEMO.BIN => transfer \n");
  EXPECT_EQ(r.status, 0);
  r = run({"--quiet", "1", "/down\\*.dat"});
  EXPECT_EQ(r.out, start_text + "total file=2\nDOWN\\ONE.DAT <= recive \nDOWN\\TWO.DAT <= recive \n");
  r = run({"--unit=new", "1", "demo.bin"});
  EXPECT_EQ(r.out, start_text + "/\bDEMO.BIN => transfer ..\n");
}

// --trace=- writes the trace to standard error, never to a file named -.
TEST_F(e2e_scripts, a_dash_trace_is_standard_error) {
  run_result r = run({"--trace=-", "1", "demo.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("w 37a 04\n")) << r.err.substr(0, 100);
  EXPECT_EQ(bytes_sent(r.err).substr(0, 5), "KX7R" + std::string(1, '\0'));
  EXPECT_FALSE(exists(d / "pc/-"));
}

// The notes of a trace, each "# PREFIX..." line's text after the prefix.
std::vector<std::string> notes_of(const std::string& trace, const std::string& prefix) {
  std::vector<std::string> texts;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("# " + prefix)) texts.push_back(line.substr(2 + prefix.size()));
  return texts;
}

// --trace=- with standard output sent to the same pipe (2>&1): one stream
// that is a trace, the console's pieces and nelvo's lines (and the unit's)
// in it as notes, each where it was said: nelvo-trace reads it whole.
TEST_F(e2e_scripts, a_trace_on_standard_error_holds_the_output_as_notes) {
  write_file(d / "unit/one.dat", "the same 8.3 name as ONE.DAT");
  const std::vector<std::string> cases[] = {
      {"1", "demo.bin"},
      {"--download=down/", "1"},  // the unit says that it offers ONE.DAT once
      {"--quiet", "--unit=none", "--wait=0.2", "--download=down/", "1"},
  };
  for (const auto& args : cases) {
    const run_result plain = run(args);
    std::vector<std::string> traced_args = args;
    traced_args.insert(traced_args.begin(), "--trace=-");
    const run_result r = run(traced_args, {.err_into_out = true});
    const std::string& with = args[0];
    EXPECT_EQ(r.status, plain.status) << with;
    write_file(d / "stream", r.out);
    const run_result told = run_program({NELVO_TRACE_BIN, d / "stream"}, "", d.path());
    EXPECT_EQ(told.status, 0) << with << ": " << told.err;
    std::string shown;
    for (const std::string& piece : notes_of(r.out, "console: ")) shown += piece;
    std::string console = plain.out;
    std::erase(console, '\n');
    EXPECT_EQ(shown, console) << with;
    std::string said;
    for (const std::string& line : notes_of(r.out, "nelvo: ")) said += "nelvo: " + line + "\n";
    for (const std::string& line : notes_of(r.out, "emulated unit: ")) said += "emulated unit: " + line + "\n";
    EXPECT_EQ(said, plain.err) << with;
    EXPECT_NE(told.out.find("console: "), std::string::npos) << with;
  }
  // The check's report, its timings apart, alike.
  run_result r = run({"--trace=-", "--check"}, {.err_into_out = true});
  write_file(d / "stream", r.out);
  EXPECT_EQ(run_program({NELVO_TRACE_BIN, d / "stream"}, "", d.path()).status, 0);
  EXPECT_EQ(notes_of(r.out, "console: verdict: ").size(), 1u);
  // The failure's line comes after the last attempt's accesses, the end of
  // the stream.
  r = run({"--trace=-", "--quiet", "--unit=none", "--wait=0.2", "1", "demo.bin"}, {.err_into_out = true});
  EXPECT_TRUE(r.out.ends_with("\n# " + no_unit_line("upload of DEMO.BIN", "0.2", " --emulate=" + d / "unit --unit=none") + "\n"))
      << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
}

// A trace on standard error reaches a pipe as it is made: the attempts of
// a wait for a unit that does not answer are read while it waits.
TEST_F(e2e_scripts, a_trace_on_standard_error_is_read_as_it_is_made) {
  const std::string status = proc_status_while(
      {NELVO_BIN, "--emulate=" + d / "unit", "--unit=none", "--trace=-", "--download=down/", "1"}, d / "pc",
      "# console: -\b");
  EXPECT_NE(status, "") << "no second attempt read within 10 s";
}

// A trace that cannot be written whole (here a file-size limit; a full
// disk alike) is said once, with its name and the cause; the transfer goes
// on as before, and the status is not 0. A trace with a second name would
// empty that name's file too: refused.
TEST_F(e2e_scripts, a_trace_that_cannot_be_written_is_said_and_fails_the_run) {
  run_result r = run({"--trace=trace", "--download=down/two.dat", "1"}, {.file_size = 1000});
  EXPECT_EQ(r.out, start_text + "total file=1\ndown/TWO.DAT <= recive .\n");
  EXPECT_EQ(r.err, "nelvo: cannot write the trace trace: File too large; the rest of it is lost, the transfer goes on\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(d / "pc/down/TWO.DAT"), read_file(d / "unit/TWO.DAT"));
  EXPECT_EQ(read_file(d / "pc/trace").size(), 1000u);
  r = run({"--trace=trace", "--check"}, {.file_size = 1000});
  EXPECT_EQ(r.status, 1);

  write_file(d / "pc/kept", "another name's bytes");
  ASSERT_EQ(link((d / "pc/kept").c_str(), (d / "pc/second").c_str()), 0);
  r = run({"--trace=second", "--download=down/two.dat", "1"});
  EXPECT_EQ(r.err, "nelvo: cannot write the trace second: has another name (a hard link), whose file would be "
                   "emptied too; name a file of one name\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(d / "pc/kept"), "another name's bytes");
}

// --download=DIR where DIR is a directory here would ask the unit for a
// file named DIR: refused with the two ways to say what was meant, a usage
// error before anything on standard output.
TEST_F(e2e_scripts, a_download_that_names_a_directory_is_refused) {
  run_result r = run({"--download=down", "1"});
  EXPECT_EQ(r.err, "nelvo: --download=down: down is a directory here; --download=down/ asks the unit for every "
                   "file into it, --download=down/NAME for one\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // With the slash, every file; a name that is no directory here, a request.
  EXPECT_EQ(run({"--download=down/", "1"}).status, 0);
  EXPECT_EQ(run({"--download=down/two.dat", "1"}).status, 0);
}

// With no unit on the cable, a wait of a second into a log writes what a
// real port would: a failed attempt takes what its accesses would take and
// a rest of at least a tenth of a second follows, so a handful of spinner
// steps and attempts, not millions.
TEST_F(e2e_scripts, a_timed_wait_with_no_unit_writes_a_few_attempts) {
  auto began = std::chrono::steady_clock::now();
  run_result r = run({"--unit=none", "--wait=1", "--trace=" + d / "trace", "1", "/x"});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.status, 255);
  EXPECT_GE(took, 1.0);
  ASSERT_TRUE(r.out.starts_with(start_text)) << r.out;
  size_t steps = (r.out.size() - start_text.size()) / 2;  // a spinner step is two bytes
  EXPECT_GE(steps, 2u) << r.out;
  EXPECT_LE(steps, 12u) << r.out;
  // Each attempt writes its pattern once.
  std::string trace = read_file(d / "trace");
  size_t attempts = 0;
  for (size_t at = 0; (at = trace.find("w 378 aa\n", at)) != std::string::npos; ++at) ++attempts;
  for (size_t at = 0; (at = trace.find("w 378 a5\n", at)) != std::string::npos; ++at) ++attempts;
  // The last rest ends at the limit, or the last attempt passed it.
  EXPECT_TRUE(attempts == steps || attempts == steps + 1) << attempts << " attempts, " << steps << " steps";
  EXPECT_LT(trace.size(), 4096u);
}

// The limit ends the rest after a failed attempt: a wait shorter than the
// least rest makes one attempt, and says the time it was given.
TEST_F(e2e_scripts, a_wait_shorter_than_a_rest_ends_at_its_limit_after_one_attempt) {
  run_result r = run({"--unit=none", "--wait=0.01", "--trace=" + d / "trace", "1", "/x"});
  EXPECT_EQ(r.out, start_text + "/\b");
  EXPECT_EQ(r.err, no_unit_line("download of X", "0.01", " --emulate=" + d / "unit --unit=none") + "\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(writes(read_file(d / "trace")),
            (std::vector<std::string>{"w 37a 04", "w 37a 04", "w 378 aa", "w 37a 00", "w 37a 04", "w 378 00"}));
}

// A limit inside a rest ends it there. At full speed the emulated cable's
// attempts are 8.2 ms of real-port accesses, each rest 0.108 s: with a
// wait of 0.13 s the second attempt's rest would end at 0.217 s; the limit
// ends it at 0.13 s.
TEST_F(e2e_scripts, the_limit_cuts_a_rest) {
  const auto began = std::chrono::steady_clock::now();
  run_result r = run({"--unit=none", "--wait=0.13", "1", "/x"});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.starts_with(start_text)) << r.out;
  EXPECT_GE(took, 0.13);
  EXPECT_LT(took, 0.21);  // not the whole rest
}

// On the emulated cable at full speed an attempt owes what its accesses
// would take on a real port (1 us each): the rest after it is that and the
// least rest, as the trace's times show between one attempt's last write
// and the next attempt's first.
TEST_F(e2e_scripts, an_emulated_attempt_rests_what_its_accesses_owe_and_the_least_rest) {
  run_result r = run({"--unit=none", "--wait=0.6", "--trace=" + d / "trace", "--trace-time", "1", "/x"});
  EXPECT_EQ(r.status, 255);
  std::istringstream in(read_file(d / "trace"));
  std::string line, last_access;
  uint64_t ns = 0, failed_at = 0, accesses = 0, owed_accesses = 0;
  std::vector<double> rests;
  while (std::getline(in, line)) {
    trace_access a;
    if (parse_trace_line(line, a)) {
      last_access = line;
      accesses += a.count;
      continue;
    }
    if (!parse_trace_time(line, ns)) continue;
    if (failed_at && last_access == "w 37a 04") {  // the next attempt's idle write
      rests.push_back(double(ns - failed_at) / 1e9);
      failed_at = 0;
    }
    if (last_access == "w 378 00") {
      failed_at = ns;
      if (!owed_accesses) owed_accesses = accesses;
    }
  }
  ASSERT_GE(rests.size(), 2u) << read_file(d / "trace");
  const double owed = double(owed_accesses) * 1e-6;  // the first attempt's; each one's the same
  for (double rest : rests) EXPECT_GE(rest, owed + 0.1 - 0.0005) << owed;
}

// A signal that ends nelvo ends it by that signal, after its cleanup: the
// parent's waitpid sees WIFSIGNALED, as a shell's $? of 128 + N and its
// "Terminated" tell, not an exit with status 143. Standard error says it,
// with the operation it ended.
TEST_F(e2e_scripts, a_fatal_signal_ends_the_process_by_that_signal) {
  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (auto [sig, name] : signals) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // As a shell starts a command in the foreground, whatever this suite
      // was started with (a script's "&" ignores SIGINT for its children).
      signal(sig, SIG_DFL);
      dup2(out[1], 1);
      dup2(err[1], 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      std::string dir = "--emulate=" + d / "unit";
      execl(NELVO_BIN, NELVO_BIN, dir.c_str(), "--unit=none", "--wait=20", "1", "/x", (char*)nullptr);
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The first spinner step: the wait has begun.
    std::string seen;
    char c;
    while (seen.find('\b') == std::string::npos && read(out[0], &c, 1) == 1) seen += c;
    kill(pid, sig);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(out[0]);
    std::string said;
    while (read(err[0], &c, 1) == 1) said += c;
    close(err[0]);
    ASSERT_TRUE(WIFSIGNALED(raw)) << sig << " raw " << raw;
    EXPECT_EQ(WTERMSIG(raw), sig);
    EXPECT_EQ(said, std::string("nelvo: download of X: ended by ") + name + "\n");
  }
}

// A job started with & from an interactive shell leaves the terminal's
// modes alone and reads no keys: it runs to its end instead of being
// stopped ("Stopped (tty output)"), and --verbose says that Esc is not
// read there.
TEST_F(e2e_scripts, a_background_job_runs_to_its_end) {
  const std::string command = std::string(NELVO_BIN) + " --emulate=" + d / "unit" +
                              " --unit=new --verbose --wait=5 1 DEMO.BIN >log 2>&1 & wait $!; echo \"status=$?\"\r";
  run_result r = run_pty({"/bin/bash", "--norc", "--noprofile", "-i"},
                         {{"", command}, {"status=", ""}, {"\n", "exit\r"}}, d / "pc");
  EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out;
  std::string log = read_file(d / "pc/log");
  EXPECT_NE(log.find(start_text + "/\bDEMO.BIN => transfer ..\n"), std::string::npos) << log;
  EXPECT_TRUE(log.starts_with("nelvo: in the background: no key is read, so Esc cannot end the wait; --wait=SECONDS "
                     "bounds it\n"))
      << log;
  EXPECT_EQ(read_file(d / "unit/DEMO.BIN"), read_file(d / "pc/DEMO.BIN"));
}

}  // namespace
}  // namespace nelvo::test
