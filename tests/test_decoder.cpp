// The trace tool: the events of real runs of the program, against golden
// files, from its own traces and from QEMU's record of a port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "analyzer/crc32.h"
#include "analyzer/decoder.h"
#include "analyzer/qemu_trace.h"
#include "support.h"

namespace nelvo::test {
namespace {

std::string decoded(const std::string& trace) {
  std::istringstream in(trace);
  std::ostringstream out;
  decode_trace(in, out);
  return out.str();
}

struct scenario {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> args;
  std::string input;
};

// Each scenario runs in a fresh PC directory (with DEMO.BIN of 40,000
// bytes and down/) beside a unit holding ONE.DAT and TWO.DAT.
std::string run_scenario(const scenario& s, std::string& trace) {
  transfer_place p;
  std::vector<std::string> options;
  for (const std::string& o : s.options)
    options.push_back(o == "--unit-reply" ? p.reply("\x01" + le32(100) + "SAVE    DAT" + pattern_bytes(100, 4)) : o);
  p.nelvo(options, s.args, s.input);
  trace = p.trace();
  return decoded(trace);
}

class scenarios : public ::testing::TestWithParam<scenario> {};

TEST_P(scenarios, decode_as_golden) {
  std::string trace;
  expect_golden(std::string("decode_") + GetParam().name + ".txt", run_scenario(GetParam(), trace));
}

const scenario all_scenarios[] = {
    {"upload_demo_bin", {}, {"1", "DEMO.BIN"}, ""},
    {"upload_new_unit", {"--unit=new"}, {"1", "DEMO.BIN"}, ""},
    {"download_save_dat", {"--unit-reply", "--drive=C:."}, {"1", "/C:\\DOWN\\DEMO.BIN"}, ""},
    {"download_two_files", {"--unit=new"}, {"1", "/down\\*.dat"}, ""},
    {"no_unit_esc", {"--unit=none"}, {"1", "/x"}, "ab\x1b"},
    {"upload_length_field_stall", {"--unit-stall=5"}, {"1", "DEMO.BIN"}, ""},
    {"upload_block_stall", {"--unit-stall=32887"}, {"1", "DEMO.BIN"}, ""},
    {"download_sync_stall", {"--unit-stall=14"}, {"1", "/down\\one.dat"}, ""},
    {"download_second_file_stall", {"--unit-stall=40100"}, {"1", "/down\\*.dat"}, ""},
    {"interactive_two_operations", {}, {}, "demo.bin /down\\two.dat q\n"},
};

INSTANTIATE_TEST_SUITE_P(decoder, scenarios, ::testing::ValuesIn(all_scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A trace as QEMU records it: one event a line, runs unfolded.
std::string as_qemu_events(const std::string& trace, uint16_t base) {
  std::istringstream in(trace);
  std::ostringstream out;
  std::string line;
  trace_access a;
  unsigned n = 0;
  while (std::getline(in, line)) {
    if (!parse_trace_line(line, a)) continue;
    for (uint64_t i = 0; i < a.count; ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "%s%s [SW] addr 0x%02x val 0x%02x\n",
                    ++n % 2 ? "" : "1234@1700000000.000001:",
                    a.kind == 'r' ? "parallel_ioport_read read" : "parallel_ioport_write write",
                    a.address - base, a.value);
      out << text;
    }
  }
  out << "some other trace event addr 0x01 val 0x02\n";
  return out.str();
}

TEST(decoder_qemu_events, become_the_same_trace_and_the_same_events) {
  std::string trace;
  std::string events = run_scenario(all_scenarios[4], trace);  // three attempts, 24,000 reads
  std::istringstream qemu(as_qemu_events(trace, 0x378));
  std::ostringstream converted;
  long accesses = qemu_to_trace(qemu, converted, 0x378);
  EXPECT_EQ(converted.str(), trace);
  EXPECT_GT(accesses, 3 * 8192);
  EXPECT_EQ(decoded(converted.str()), events);
  // The same dump of the lines from QEMU's events as from the trace.
  scratch_dir d;
  write_file(d / "events", as_qemu_events(trace, 0x378));
  write_file(d / "trace", trace);
  run_result q = run_program({NELVO_TRACE_BIN, "--qemu", "--vcd=" + d / "q.vcd", d / "events"}, "", d.path());
  run_result t = run_program({NELVO_TRACE_BIN, "--vcd=" + d / "t.vcd", d / "trace"}, "", d.path());
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_TRUE(read_file(d / "q.vcd") == read_file(d / "t.vcd"));
  EXPECT_NE(read_file(d / "q.vcd").find("$enddefinitions $end"), std::string::npos);
}

TEST(decoder_trace_lines, are_parsed_strictly) {
  trace_access a;
  ASSERT_TRUE(parse_trace_line("r 37a c4 *8192", a));
  EXPECT_EQ(a.kind, 'r');
  EXPECT_EQ(a.address, 0x37a);
  EXPECT_EQ(a.value, 0xc4);
  EXPECT_EQ(a.count, 8192u);
  ASSERT_TRUE(parse_trace_line("w 378 aa", a));
  EXPECT_EQ(a.count, 1u);
  // A NUL ends no line: what follows it is part of the line, and junk.
  for (const std::string& bad : std::vector<std::string>{"", "x 378 00", "w 378", "r 378 100", "r 10000 00", "r 378 00 *0",
                          "w 378 0", "r 378 00 junk", "w 378 00 *2", "r 378 00 *", " r 378 00",
                          "r -378 00", "r 378 +0", "r 378 00 *1x", "r 378 00 *99999999999999999999", "r 378 00 *18446744073709551616",
                          "r 378 00 ", "w  378 00", "r 0x378 00",
                          std::string("r 379 7f\0junk", 13), std::string("r 37a c4 *8\0", 12)})
    EXPECT_FALSE(parse_trace_line(bad, a)) << bad;
}

// What the tracer writes is what the parser takes back, the longest line
// and the fold's edge (a count of 1 is written as a plain read) among them.
TEST(decoder_trace_lines, are_read_back_as_written) {
  const trace_access cases[] = {
      {'w', 0x37a, 0x04, 1}, {'r', 0x379, 0x00, 1}, {'r', 0x0, 0xff, 2},
      {'r', 0xffff, 0xff, UINT64_MAX}, {'w', 0x3bc, 0x0a, 1}};
  const char* written[] = {"w 37a 04\n", "r 379 00\n", "r 0 ff *2\n",
                           "r ffff ff *18446744073709551615\n", "w 3bc 0a\n"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    char line[longest_trace_line];
    const std::string text(line, put_trace_line(line, cases[i]));
    EXPECT_EQ(text, written[i]);
    trace_access back;
    ASSERT_TRUE(parse_trace_line(text.substr(0, text.size() - 1), back)) << text;
    EXPECT_EQ(back.kind, cases[i].kind);
    EXPECT_EQ(back.address, cases[i].address);
    EXPECT_EQ(back.value, cases[i].value);
    EXPECT_EQ(back.count, cases[i].count);
  }
}

// A note is one line whatever its text: a newline in it becomes a space,
// and a text past the longest note is cut to it, with a mark.
TEST(decoder_trace_lines, a_note_is_one_line_of_the_longest_at_most) {
  struct cas {
    std::string text, written;
  } cases[] = {
      {"no unit answered", "# nelvo: no unit answered\n"},
      {"two\nlines", "# nelvo: two lines\n"},
      {std::string(longest_note_line - 10, 'a'), "# nelvo: " + std::string(longest_note_line - 10, 'a') + "\n"},
      {std::string(longest_note_line - 9, 'a'),
       "# nelvo: " + std::string(longest_note_line - 10 - 6, 'a') + " [...]\n"},
      {std::string(5000, 'b'), "# nelvo: " + std::string(longest_note_line - 10 - 6, 'b') + " [...]\n"},
  };
  for (const cas& c : cases) {
    char line[longest_note_line];
    EXPECT_EQ(std::string(line, put_trace_note(line, "nelvo: ", c.text.data(), c.text.size())), c.written)
        << c.text.size();
  }
}

// Short fixed traces as the decoder's input, beside the live runs'. The
// first: an attempt in old mode whose first wait fails (select-in never
// low), then one in new mode. The second: after the handshake three bytes
// of the header go out in old mode, and the answer to the third never
// comes, so that it never counts as arrived. Two edited from live runs: an
// attempt that the end of the trace cuts off in its wait; a PC that reads
// 808 past the handshake's budget before the unit answers, as a QEMU record
// can show, and goes on: a deviation, and the upload after it decoded; the
// same past a byte's budget, sending (100 reads more for the header's third
// byte, then its fourth) and receiving (30 more for the count's low nibble:
// the count decoded after it, told once for the byte); an
// upload that ends with its last byte shown, its answer not awaited, which
// a PC may do: whole, not cut short. Four more: a deviation, and the same
// attempt failing after it (the reads past the budget told once); an
// upload whose last byte's answer the PC waits for when the trace ends (1
// of 2 bytes arrived), and the same where the PC leaves off waiting for it
// and tries a new handshake (the byte not taken, not counted), in new mode
// too where it waits on the status register without reading the strobe
// state first; a download cut inside its block by a wait that ran
// out, then an upload; two downloads, the first timed out, the second
// whole. Live runs of a unit of small files (S.DAT of 60 bytes, T.DAT of 3)
// with --unit-nibble-stall=40, and of one that cannot store AB.TXT.
class fixed_traces : public ::testing::TestWithParam<const char*> {};

TEST_P(fixed_traces, decode_as_golden) {
  std::string name = GetParam();
  expect_golden("decode_fixed_" + name + ".txt",
                decoded(read_file(std::string(NELVO_GOLDEN) + "/fixed_" + name + ".trace")));
}

INSTANTIATE_TEST_SUITE_P(decoder, fixed_traces,
                         ::testing::Values("attempt_fails_in_its_first_wait", "byte_never_answered",
                                           "attempt_cut_off_by_the_end", "reads_past_the_handshake_budget",
                                           "reads_past_a_byte_budget", "reads_past_a_nibble_budget",
                                           "upload_ends_without_the_last_answer", "deviation_then_failure",
                                           "upload_waits_for_the_last_answer_and_is_cut",
                                           "upload_waits_for_the_last_answer_and_leaves_off",
                                           "upload_waits_on_status_for_the_last_answer_and_leaves_off",
                                           "cut_block_then_a_new_handshake", "two_downloads_the_first_timed_out",
                                           "check_sync_reads_past_its_passes", "check_sync_reads_past_busy_at_rest"),
                         [](const auto& info) { return std::string(info.param); });

// A receive that stops at either wait of a byte: the timeout names the
// wait, on a live trace cut there.
TEST(decoder, a_receive_timeout_names_the_nibble_not_shown) {
  std::string trace;
  for (const scenario& s : all_scenarios)
    if (std::string(s.name) == "download_second_file_stall") run_scenario(s, trace);
  ASSERT_FALSE(trace.empty());
  struct cas {
    const char* last_write;  // the trace cut after the last of these
    const char* reads;       // then the status as the wait saw it to its end
    const char* told;
  };
  // The unit stopped after byte 54: its ready write is the last 80, the
  // take of its low nibble the last 00. The budget is of missed reads: the
  // read that shows a nibble costs none of it, and the two waits of a byte
  // share it. One read short of it, no wait ran out: the PC left off.
  for (cas c : {cas{"w 378 80\n", "r 379 78 *1310720\n",
                    "timeout: receiving byte 54 of data block 0, low nibble shown not seen after 1310720 reads"},
                cas{"w 378 80\n", "r 379 78 *1310719\n", "the trace ends before byte 54 of data block 0"},
                cas{"w 378 00\n", "r 379 f8 *1310720\n",
                    "timeout: receiving byte 53 of data block 0, high nibble shown not seen after 1310720 reads"},
                cas{"w 378 00\n", "r 379 f8 *1310719\n", "the trace ends before byte 53 of data block 0"}}) {
    std::string cut = trace.substr(0, trace.rfind(c.last_write) + 9) + c.reads;
    std::string out = decoded(cut);
    EXPECT_NE(out.find(std::string("): ") + c.told + "\n"), std::string::npos) << c.reads << out;
  }
}

// At the edges of the budgets: a unit that answers with its last read to
// spare moves everything, and the decoder says how near it came; one read
// later the first wait runs out. The read that shows an answer is no miss.
TEST(decoder, tells_the_byte_budget_exactly_at_its_edge) {
  transfer_place p(transfer_place::files::none);
  write_file(p.d / "pc/A.TXT", "ab");
  for (long latency : {1310719L, 1310720L}) {
    run_result r = p.nelvo({"--unit-byte-latency=" + std::to_string(latency)}, {"1", "a.txt"});
    std::string out = decoded(p.trace());
    if (latency == 1310719) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(out.find("timeout"), std::string::npos) << out;
      EXPECT_NE(out.find("): data block 0: 2 bytes, crc32 "), std::string::npos) << out;
      EXPECT_NE(out.find("): slowest answer to a byte: 1310719 of 1310720 missed reads\n"), std::string::npos) << out;
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_NE(out.find("): timeout: sending byte 0 of the header, byte answered not seen after 1310720 reads\n"),
                std::string::npos)
          << out;
    }
  }
}

// A download the PC breaks off itself (a file it may not replace): no wait
// ran out, and the decoder says where the PC left off.
TEST(decoder, a_download_the_pc_breaks_off_is_no_timeout) {
  transfer_place p(transfer_place::files::none);
  write_file(p.d / "pc/RO.TXT", "read-only");
  chmod((p.d / "pc/RO.TXT").c_str(), 0444);
  run_result r = p.nelvo({p.reply("\x01" + record(3, "RO", "TXT") + "new")}, {"1", "/ro.txt"});
  EXPECT_EQ(r.status, 255);
  std::string out = decoded(p.trace());
  EXPECT_EQ(out.find("timeout"), std::string::npos) << out;
  EXPECT_NE(out.find("): file record: RO.TXT, 3 bytes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("): the trace ends before byte 0 of data block 0\n"), std::string::npos) << out;
}

// ppdev keeps its interrupt-enable bit (0x10) in every control value it
// writes: a trace of its writes tells what the same trace without it tells.
TEST(decoder, the_interrupt_enable_bit_of_ppdev_changes_nothing) {
  for (const char* word : {"DEMO.BIN", "/down\\*.dat"}) {
    transfer_place p;
    p.nelvo({"--unit=new"}, {"1", word});
    std::istringstream in(p.trace());
    std::string line, with_bit;
    while (std::getline(in, line)) {
      unsigned value;
      if (line.starts_with("w 37a ") && std::sscanf(line.c_str() + 6, "%x", &value) == 1) {
        char text[16];
        std::snprintf(text, sizeof text, "w 37a %02x", value | 0x10);
        line = text;
      }
      with_bit += line + "\n";
    }
    std::string plain = decoded(p.trace());
    ASSERT_NE(plain.find("data block 0"), std::string::npos) << plain;
    EXPECT_EQ(decoded(with_bit), plain) << word;
  }
}

// --check times the port's reads and writes after its idle write, before
// its handshake: reads before any pattern went out, their budget not run
// out, and data writes of 0x00 make no attempt. Nor do reads between a
// wait's end and the writes that follow it belong to the next wait.
TEST(decoder, reads_and_writes_before_any_pattern_are_no_attempt) {
  const std::string timing = "w 37a 04\nr 379 7f *10100\nw 378 00\nw 378 00\nr 379 7f\n";
  const std::string handshake =
      "w 37a 04\nr 379 7f\nw 378 a5\nw 37a 00\nr 379 77\nr 379 77 *20\nw 37a 04\nr 379 7f\nw 378 5a\n"
      "w 37a 00\nr 379 77\nw 37a 04\nr 379 7f\n";
  std::string out = decoded(timing + handshake);
  EXPECT_TRUE(out.starts_with("1-18 (t=0-10135): handshake 1, new mode: found after 5 reads\n")) << out;
  transfer_place p;
  p.nelvo({"--check"}, {"1"});
  out = decoded(p.trace());
  EXPECT_NE(out.find("): handshake 1, old mode: found after 5 reads\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("handshake 2"), std::string::npos) << out;
}

// --check marks its own accesses in the trace (its timing, its reading on
// past a budget): nelvo-trace tells them as the check's, charges the PC
// with no deviation for them, and numbers only the attempts the PC made.
TEST(decoder, the_checks_own_accesses_are_told_as_the_checks) {
  transfer_place p;
  struct cas {
    std::vector<std::string> options;
    std::vector<std::string> told, untold;
  };
  const cas cases[] = {
      {{"--unit-latency=30000"},
       {"): the check's own: the cost of an access, and the status lines at rest\n",
        "): the check's own: reads on past the handshake's budget, to tell a slow unit\n",
        "): handshake 1, old mode: failed after 8193 reads, waiting for nSelectIn low, the answer to 0xaa\n",
        "): slowest handshake: none answered within 8192 missed reads; 2 ran out\n"},
       {"a deviation", "0x55", "handshake 3"}},
      // nError low at rest before the first exchange: the timing's reads of
      // it are no attempt.
      {{"--unit=new", "--unit-choices=other"},
       {"): handshake 2, new mode: found after ", "): check: its exchange, a download of a name no file has\n"},
       {"a deviation", "handshake 3", "10100"}},
      {{"--unit-byte-latency=2000000"},
       {"): the check's own: reads on past the budget of the wait that ran out, to tell a slow unit\n"},
       {"a deviation"}},
  };
  for (const cas& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--check");
    p.nelvo(args, {});
    const std::string out = decoded(p.trace());
    for (const std::string& told : c.told) EXPECT_NE(out.find(told), std::string::npos) << told << "\n" << out;
    for (const std::string& untold : c.untold) EXPECT_EQ(out.find(untold), std::string::npos) << untold << "\n" << out;
  }
}

// A run of equal reads is taken in one step whatever its count: a download
// cut after check_sync's 0x00 and followed by a run of 2^64 - 1 reads (in
// either of check_sync's waits, in either mode) is told at once, by every
// mode of nelvo-trace, and the spans' times do not wrap.
TEST(decoder, a_run_of_any_length_is_taken_at_once) {
  const std::string most = "*18446744073709551615";
  transfer_place p;
  for (const char* mode : {"old", "new"}) {
    ASSERT_EQ(p.nelvo({std::string("--unit=") + mode}, {"1", "/two.dat"}).status, 0);
    const std::string trace = p.trace();
    // The request's last strobe, then check_sync: its passes, 0x00, busy at rest.
    const size_t turn = trace.find("w 378 00\n", trace.find("w 378 54\n"));
    ASSERT_NE(turn, std::string::npos) << trace;
    const size_t last_strobe = trace.rfind("w 37a", turn);
    const std::string before_passes = trace.substr(0, trace.find('\n', last_strobe) + 1);
    const std::string passes = std::string(mode) == "old" ? "r 37a c5 " + most : "r 379 d7 " + most;
    for (const std::string& cut : {before_passes + passes + "\n", trace.substr(0, turn) + "w 378 00\nr 379 ff " + most + "\n"}) {
      write_file(p.d / "cut", cut);
      for (std::vector<std::string> how : {std::vector<std::string>{}, {"--vcd=-"}, {"--plot=" + p.d / "p.svg"},
                                          {"--diff", p.d / "cut"}}) {
        std::vector<std::string> args = {"/usr/bin/timeout", "20", NELVO_TRACE_BIN};
        args.insert(args.end(), how.begin(), how.end());
        args.push_back(p.d / "cut");
        run_result r = run_program(args, "", p.d.path());
        EXPECT_NE(r.status, 124) << mode << " " << (how.empty() ? "decode" : how[0]) << ": took too long";
        EXPECT_EQ(r.status, 0) << r.err;
        if (how.empty()) {
          EXPECT_NE(r.out.find("(t=0-18446744073709551614): sent: "), std::string::npos) << r.out;
        } else if (how[0] == "--vcd=-") {
          EXPECT_TRUE(r.out.ends_with("#18446744073709551615\n") || r.out.find("#1844674407370955161") != std::string::npos)
              << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
        }
      }
    }
  }
}

// A name the unit sends reaches the terminal as nelvo shows it: an escape
// sequence or a byte above 0x7E as \xHH, never raw.
// One read past a budget is one read, in a handshake and in a byte's wait:
// the fixed traces with the PC reading one past.
TEST(decoder, one_read_past_a_budget_is_one_read) {
  const struct {
    const char* trace;
    std::string from, to;
  } cases[] = {
      {"fixed_reads_past_the_handshake_budget.trace", "r 379 7f *9000\n", "r 379 7f *8192\n"},
      {"fixed_reads_past_a_byte_budget.trace", "r 37a c5 *1310820\n", "r 37a c5 *1310720\n"},
  };
  for (const auto& c : cases) {
    std::string trace = read_file(std::string(NELVO_GOLDEN) + "/" + c.trace);
    const size_t at = trace.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.trace;
    trace.replace(at, c.from.size(), c.to);
    std::istringstream in(trace);
    std::ostringstream out;
    ASSERT_EQ(decode_trace(in, out), 0u);
    EXPECT_NE(out.str().find("a deviation: the PC read 1 read past its budget of "), std::string::npos) << out.str();
  }
}

TEST(decoder, a_units_name_is_shown_escaped) {
  transfer_place p(transfer_place::files::none);
  p.nelvo({p.reply("\x01" + record(3, "\x1b[2J\x9b", "\x07") + "new")}, {"1", "/x.txt"});
  run_result r = run_program({NELVO_TRACE_BIN, "trace"}, "", p.d.path());
  EXPECT_NE(r.out.find("): file record: \\x1B[2J\\x9B.\\x07, 3 bytes\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // A note of the trace, whoever wrote it, as well.
  std::istringstream noted("w 37a 04\n# note \x1b]0;x\x07\n");
  std::ostringstream told;
  ASSERT_EQ(decode_trace(noted, told), 0u);
  EXPECT_NE(told.str().find("note \\x1B]0;x\\x07\n"), std::string::npos) << told.str();
  EXPECT_EQ(told.str().find('\x1b'), std::string::npos);
}

// The trace is read as the user's own tools read a file: a FIFO is
// refused at once rather than waited on.
TEST(decoder_program, reads_a_regular_file_alone) {
  scratch_dir d;
  mkfifo((d / "fifo").c_str(), 0600);
  run_result r = run_program({NELVO_TRACE_BIN, "fifo"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: cannot read fifo: not a regular file (a FIFO, a device or a directory); name a file\n");
}

TEST(decoder_program, says_which_line_is_no_trace_and_answers_help_and_version) {
  scratch_dir d;
  write_file(d / "bad.trace", "w 37a 04\nr 37a c4\nhello\n");
  run_result r = run_program({NELVO_TRACE_BIN, "bad.trace"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nelvo-trace: bad.trace:3: not a line of a register trace\n");
  r = run_program({NELVO_TRACE_BIN, "missing.trace"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: cannot read missing.trace: No such file or directory\n");
  r = run_program({NELVO_TRACE_BIN}, "r 378 00 *0\n", d.path());
  EXPECT_EQ(r.err, "nelvo-trace: (standard input):1: not a line of a register trace\n");
  // A line longer than any of a trace (a note, the longest, is cut at
  // 1,024 bytes) is refused where it stands, in every mode, before it is
  // read into memory; the longest note is a line.
  write_file(d / "long.trace", "w 37a 04\n# " + std::string(longest_note_line - 3, 'n') + "\n# " +
                                   std::string(longest_note_line - 2, 'n') + "\nw 378 aa\n");
  write_file(d / "good.trace", "w 37a 04\n");
  const std::vector<std::vector<std::string>> modes = {{"long.trace"},
                                                       {"--vcd=out.vcd", "long.trace"},
                                                       {"--plot=out.svg", "long.trace"},
                                                       {"--diff", "good.trace", "long.trace"}};
  for (const auto& args : modes) {
    std::vector<std::string> argv = {NELVO_TRACE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    r = run_program(argv, "", d.path());
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "nelvo-trace: long.trace:3: not a line of a register trace\n") << args[0];
  }
  for (const char* version : {"--version", "-V"}) {
    r = run_program({NELVO_TRACE_BIN, version}, "", d.path());
    EXPECT_EQ(r.out, "nelvo-trace 2.0.0\n");
    EXPECT_EQ(r.status, 0);
  }
  for (const char* help : {"--help", "-h"}) {
    r = run_program({NELVO_TRACE_BIN, help}, "", d.path());
    EXPECT_TRUE(r.out.starts_with("usage: nelvo-trace")) << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

// nelvo-trace's options as nelvo's: getopt_long's forms, a prefix, each
// value checked; a refusal is one line, status 2, as nelvo's are.
TEST(decoder_program, takes_its_options_as_nelvo_takes_its_own) {
  scratch_dir d;
  write_file(d / "t", "w 37a 04\n");
  struct cas {
    std::vector<std::string> args;
    std::string why;
  };
  const cas cases[] = {
      {{"--base=zz", "t"}, "--base=zz: not a whole number (decimal, or hexadecimal after 0x)"},
      {{"--base=0x10000", "t"}, "--base=0x10000: out of range: 1 to 65533"},
      {{"--qemu=x", "t"}, "--qemu=x: not a whole number (decimal, or hexadecimal after 0x)"},
      {{"--bogus", "t"}, "--bogus: unknown option; nelvo-trace --help lists the options"},
      {{"-x", "t"}, "-x: unknown option; nelvo-trace --help lists the options"},
      {{"--v", "t"}, "--v: ambiguous, it begins --vcd, --vectors, --version"},
      {{"--plot=p.svg", "--vcd", "v.vcd", "t"}, "--vcd=v.vcd: does not go with --plot=p.svg: one of them at a time"},
      {{"--diff=1", "t"}, "--diff=1: --diff takes no value"},
      {{"--vectors", "t"}, "--vectors: goes with --vcd=OUT"},
      {{"--plot=", "t"}, "--plot=: needs a file (-: standard output)"},
  };
  for (const cas& c : cases) {
    std::vector<std::string> argv = {NELVO_TRACE_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    run_result r = run_program(argv, "", d.path());
    EXPECT_EQ(r.err, "nelvo-trace: " + c.why + "\n") << c.args[0];
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  // A unique prefix, a value in the next argument, "-" for standard input.
  run_result r = run_program({NELVO_TRACE_BIN, "--ba", "0x378", "-"}, "w 37a 04\n", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": sent: 0 bytes"), std::string::npos) << r.out;
}

TEST(decoder_crc32, is_the_common_one) {
  const uint8_t text[] = "123456789";
  EXPECT_EQ(crc32_update(0, text, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_update(0, text, 4), text + 4, 5), 0xCBF43926u);
}

}  // namespace
}  // namespace nelvo::test
