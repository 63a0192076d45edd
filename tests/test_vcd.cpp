// The trace as a Value Change Dump: read back by sigrok-cli's VCD input and
// parallel decoder, it gives the bytes the PC sent (clocked by nStrobe) and
// the nibbles the unit sent (clocked by Busy), in both link modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "analyzer/vcd.h"
#include "support.h"

namespace nelvo::test {
namespace {

bool have_sigrok() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }

// The items sigrok's parallel decoder gives, clocked on both edges of clk,
// with data lines d (d0 first).
std::string decoded_items(const std::string& vcd, const std::string& clk,
                          const std::vector<std::string>& d) {
  std::string decoder = "parallel:clk=" + clk + ":clock_edge=either";
  for (size_t i = 0; i < d.size(); ++i) decoder += ":d" + std::to_string(i) + "=" + d[i];
  // This sigrok-cli aborts while it exits, after its decode: its status
  // says nothing.
  std::string command = "sigrok-cli -i '" + vcd + "' -P " + decoder + " -A parallel=items 2>/dev/null";
  std::string items;
  FILE* p = popen(command.c_str(), "r");
  char line[128];
  while (p && std::fgets(line, sizeof line, p)) {
    unsigned value;
    if (std::sscanf(line, "parallel-1: %x", &value) == 1) items += char(value);
  }
  if (p) pclose(p);
  return items;
}

std::string nibbles_of(const std::string& bytes) {
  std::string n;
  for (unsigned char b : bytes) n += {char(b & 0x0F), char(b >> 4)};
  return n;
}

// What the decoder gave is what crossed, but for the last item of a run,
// which it closes only at the next edge of its kind.
void expect_all_but_the_last(const std::string& items, const std::string& want, const char* what) {
  ASSERT_GE(items.size() + 1, want.size()) << what;
  EXPECT_TRUE(want.compare(0, items.size(), items) == 0) << what;
}

TEST(vcd, sigrok_reads_back_the_bytes_and_nibbles_in_both_modes) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed: the VCD is not read back";
  const std::vector<std::string> data = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
  const std::vector<std::string> nibble = {"nError", "Select", "PE", "nAck"};
  for (const char* mode : {"--unit=old", "--unit=new"}) {
    transfer_place p(transfer_place::files::none);
    const scratch_dir& d = p.d;
    std::filesystem::create_directories(d / "pc/down");
    write_file(d / "pc/UP.BIN", pattern_bytes(700, 5));
    for (const std::string& word : {std::string("UP.BIN"), std::string("/down\\up.bin")}) {
      run_result r = p.nelvo({mode}, {"1", word});
      ASSERT_EQ(r.status, 0) << mode << " " << word << ": " << r.out;
      // The dump as it comes by default: Debian 12's libsigrok, which stops
      // reading a dump at its first vector, reads every edge of it.
      run_result v = run_program({NELVO_TRACE_BIN, "--vcd=" + d / "trace.vcd", d / "trace"}, "",
                                 d.path());
      ASSERT_EQ(v.status, 0) << v.err;
      std::string trace = read_file(d / "trace");
      expect_all_but_the_last(decoded_items(d / "trace.vcd", "nStrobe", data), bytes_sent(trace), mode);
      if (word[0] == '/')
        expect_all_but_the_last(decoded_items(d / "trace.vcd", "Busy", nibble),
                                nibbles_of(bytes_received(trace)), mode);
    }
  }
}

// nelvo-trace's events as a capture of the lines can hold them, which is
// what the sigrok decoder is held to. A capture holds levels, not reads:
// no span, no summary, no count of reads or passes; no PC that read on past
// a budget (the deviation, and the timeout it went on from); not whether
// the PC read the answer to an upload's last byte (nor what that byte
// completed, told with it); no attempt that failed in its first wait (its
// writes repeat the levels on the lines), so the attempts are numbered as
// a capture shows them. And libsigrokdecode 0.5 tells a decoder nothing of
// the end of its input: how the last exchange or attempt ended, which only
// the end of the trace tells, is left out.
// text without each "lead N tail" in it (N a number).
std::string without(std::string text, const std::string& lead, const std::string& tail) {
  for (size_t at = 0; (at = text.find(lead, at)) != std::string::npos;) {
    size_t end = at + lead.size();
    while (end < text.size() && std::isdigit((unsigned char)text[end])) ++end;
    if (end > at + lead.size() && text.compare(end, tail.size(), tail) == 0)
      text.erase(at, end + tail.size() - at);
    else
      ++at;
  }
  return text;
}

// What the line told without its counts of reads and passes.
std::string without_counts(std::string text) {
  for (const char* unit : {" reads", " read", " passes"}) text = without(text, " after ", unit);
  text = without(text, ", ", " of them after its budget ran out");
  if (const size_t at = text.find(", before its budget ran out ("); at != std::string::npos)
    text.erase(at, text.find(')', at) + 1 - at);
  return text;
}

// A line that only the end of the trace tells, at the end of an exchange or attempt.
bool told_at_the_end(const std::string& text) {
  for (const char* lead : {"timeout: ", "the trace ends before ", "check_sync: failed", "check_sync: cut off"})
    if (text.starts_with(lead)) return true;
  return (text.starts_with("handshake ") && text.find(" mode: cut off by the end") != std::string::npos) ||
         (text.starts_with("data block ") && text.find(" bytes arrived, crc32 ") != std::string::npos);
}

std::vector<std::string> capture_events(const std::string& decoded) {
  std::vector<std::pair<std::string, std::string>> events;  // each with the last trace line it comes from
  std::istringstream in(decoded);
  int unseen = 0;  // attempts a capture does not show
  bool sending = false;  // the PC's bytes under way: a wait it left is a timeout to a capture
  std::string last_span, span;  // the trace lines of the line before, and of this one
  for (std::string line; std::getline(in, line); last_span = span) {
    std::string text = without_counts(line.substr(line.find("): ") + 3));
    span = line.substr(0, line.find(" ("));
    const std::string ends_at = span.substr(span.find('-') + 1);
    if (text.starts_with("sent: ") || text.starts_with("received: ") || text.starts_with("slowest ")) continue;
    // The trace's notes: a capture has none.
    if (text.starts_with("the check's own: ") || text.starts_with("check: ")) continue;
    if (text == "the PC did not wait for the answer to the last byte, as it may") {
      if (!events.empty() && last_span.substr(last_span.find('-') + 1) == ends_at) events.pop_back();
      continue;
    }
    if (text.find(": a deviation: ") != std::string::npos) continue;
    if (text.starts_with("a deviation: ")) {
      if (!events.empty() && (events.back().first.starts_with("timeout: ") ||
                              events.back().first.starts_with("check_sync: failed")))
        events.pop_back();
      continue;
    }
    if (text.starts_with("upload header") || text.starts_with("download header")) sending = true;
    if (text.starts_with("check_sync: ")) sending = false;
    // A capture holds no reads: a byte the PC left waiting for is a wait
    // that ran out.
    if (sending && text.starts_with("the PC left off before "))
      text = "timeout: sending " + text.substr(std::strlen("the PC left off before ")) + ", byte answered not seen";
    if (text.starts_with("handshake ")) {
      sending = false;
      if (text.ends_with(", before the first pattern")) {
        ++unseen;
        continue;
      }
      const size_t comma = text.find(',');
      text = "handshake " + std::to_string(std::stoi(text.substr(10)) - unseen) + text.substr(comma);
    }
    events.emplace_back(text, ends_at);
  }
  // What the end of the trace alone tells: the lines of its last trace line.
  const std::string last = span.substr(span.find('-') + 1);
  while (!events.empty() && told_at_the_end(events.back().first) && events.back().second == last) events.pop_back();
  std::vector<std::string> texts;
  for (const auto& e : events) texts.push_back(e.first);
  return texts;
}

// What the project's sigrok decoder annotates, of one class, in order.
// Without channels named, sigrok-cli gives the decoder's channels the
// dump's in their order.
std::vector<std::string> sigrok_annotations(const std::string& vcd, const char* classes,
                                            const std::string& channels = "") {
  // The decoder asks for its channels once, and so never meets the fault
  // of Debian 12's libsigrokdecode that ends a long run with a Python
  // error ("bool_dealloc"): sigrok-cli's status is judged too.
  std::string command = "SIGROKDECODE_DIR='" NELVO_SIGROK_DECODERS "' sigrok-cli -i '" + vcd + "' -P nelvo" +
                        channels + " -A nelvo=" + classes + " 2>/dev/null";
  std::vector<std::string> got;
  FILE* p = popen(command.c_str(), "r");
  char line[512];
  while (p && std::fgets(line, sizeof line, p)) {
    std::string text = line;
    if (!text.starts_with("nelvo-1: ")) continue;
    got.push_back(text.substr(9, text.size() - 10));
  }
  EXPECT_TRUE(p && pclose(p) == 0) << command;
  return got;
}

// The sigrok decoder's account of a trace's dump against nelvo-trace's of
// the trace, event by event.
void expect_one_account(const scratch_dir& d, const std::string& trace) {
  run_result v = run_program({NELVO_TRACE_BIN, "--vcd=" + d / "trace.vcd", trace}, "", d.path());
  ASSERT_EQ(v.status, 0) << v.err;
  run_result t = run_program({NELVO_TRACE_BIN, trace}, "", d.path());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(sigrok_annotations(d / "trace.vcd", "handshake:event"), capture_events(t.out)) << t.out;
}

// The time stamps of a dump strictly increase, its end after the last
// change, with and without times; a line of the unit's that the trace
// never reads (an old-mode upload reads no status line) keeps its place,
// named so that viewers, which draw its unknown level as low, show it as
// not read.
TEST(vcd, stamps_increase_and_a_line_never_read_is_named_so) {
  transfer_place p;
  const scratch_dir& d = p.d;
  write_file(d / "pc/UP.BIN", pattern_bytes(300, 4));
  for (const char* timed : {"", "--trace-time"}) {
    std::vector<std::string> args = {"--trace=" + d / "trace", "--upload=UP.BIN", "1"};
    if (timed[0]) args.insert(args.begin(), timed);
    ASSERT_EQ(p.run(args).status, 0);
    for (const char* input : {"file", "pipe"}) {
      const bool piped = input[0] == 'p';
      run_result v = run_program({NELVO_TRACE_BIN, "--vcd=-", piped ? "-" : d / "trace"},
                                 piped ? read_file(d / "trace") : "", d.path());
      ASSERT_EQ(v.status, 0) << v.err;
      std::istringstream in(v.out);
      uint64_t last = 0;
      int stamps = 0;
      for (std::string line; std::getline(in, line);) {
        if (line[0] != '#') continue;
        const uint64_t at = std::stoull(line.substr(1));
        if (stamps++ > 0) {
          EXPECT_GT(at, last) << timed << " " << input << ": " << line;
        }
        last = at;
      }
      EXPECT_GT(stamps, 100) << timed;
      for (const char* name : {"nAck", "Busy", "PE", "Select", "nError"})
        EXPECT_NE(v.out.find(std::string(" ") + name + "_not_read $end\n"), std::string::npos) << name << " " << input;
      EXPECT_NE(v.out.find(" nAutoFd $end\n"), std::string::npos);  // every send call reads the control lines
    }
  }
}

TEST(vcd, a_capture_holds_no_reads_and_no_end) {
  const std::string decoded =
      "1-5 (t=0-8195): handshake 1, old mode: failed after 8192 reads, waiting for nSelectIn high, at rest, before "
      "the first pattern\n"
      "6-9 (t=1-2): handshake 2, new mode: a deviation: the PC read 9 reads past its budget of 8192, waiting for "
      "nError low, the answer to 0xa5, and went on when it showed\n"
      "6-12 (t=1-2): handshake 2, new mode: found after 8201 reads\n"
      "13 (t=3): timeout: sending byte 2 of the header, byte answered not seen after 1310720 reads\n"
      "14 (t=4): a deviation: the PC read 3 reads past its budget of 1310720, waiting for \"byte answered\", and went "
      "on when it showed\n"
      "15 (t=5): download header: KX7W\n"
      "16 (t=6): check_sync: failed after 8192 passes, the last byte was not taken\n"
      "17 (t=7): handshake 3, new mode: failed after 20 reads, waiting for nError high, at rest after 0x5a, before "
      "its budget ran out (20 of 8192 missed)\n"
      "18 (t=8): data block 0: 3 bytes, crc32 352441c2\n"
      "19 (t=9): the PC did not wait for the answer to the last byte, as it may\n"
      "20 (t=10): timeout: receiving byte 54 of data block 0, low nibble shown not seen after 1310720 reads\n"
      "20 (t=10): data block 0: 54 of 100 bytes arrived, crc32 8d218999\n"
      "1-20 (t=0-10): sent: 3 bytes, 10 accesses\n"
      "1-20 (t=0-10): slowest handshake: 0 of 8192 missed reads\n";
  EXPECT_EQ(capture_events(decoded),
            (std::vector<std::string>{"handshake 1, new mode: found", "download header: KX7W",
                                      "check_sync: failed, the last byte was not taken",
                                      "handshake 2, new mode: failed, waiting for nError high, at rest after 0x5a",
                                      "data block 0: 3 bytes, crc32 352441c2"}));
}

// Every trace kept among the golden files.
TEST(vcd, the_sigrok_decoder_tells_each_golden_trace_as_nelvo_trace_does) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed: the decoder is not run";
  int traces = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NELVO_GOLDEN)) {
    if (entry.path().extension() != ".trace") continue;
    SCOPED_TRACE(entry.path().filename().string());
    scratch_dir d;
    expect_one_account(d, entry.path());
    ++traces;
  }
  EXPECT_GE(traces, 8);
}

struct account_run {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> args;
  std::string input = "";
  std::string reply = "";     // the unit's answer to a download, as it stands
  std::string unit_dir = "";  // a directory in the unit's storage: a file of that name it cannot store
};

class accounts : public ::testing::TestWithParam<account_run> {};

// Live runs, in the PC directory with DEMO.BIN (40,000 bytes) and down/,
// beside a unit with ONE.DAT (40,000) and TWO.DAT (100): each way, in both
// modes, whole, cut off, timed out, one after another; no unit; stuck
// lines; --check.
TEST_P(accounts, the_sigrok_decoder_tells_a_run_as_nelvo_trace_does) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed: the decoder is not run";
  const account_run& c = GetParam();
  transfer_place p;
  std::vector<std::string> options = c.options;
  if (!c.reply.empty()) options.push_back(p.reply(c.reply));
  if (!c.unit_dir.empty()) std::filesystem::create_directories(p.d / ("unit/" + c.unit_dir));
  p.nelvo(options, c.args, c.input);
  expect_one_account(p.d, p.d / "trace");
}

const std::string after_it = " demo.bin q\n";  // an upload after the operation under test
const account_run account_runs[] = {
    {"upload_old", {"--unit=old"}, {"1", "DEMO.BIN"}},
    {"upload_new", {"--unit=new"}, {"1", "DEMO.BIN"}},
    {"download_old", {"--unit=old"}, {"1", "/down\\*.dat"}},
    {"download_new", {"--unit=new"}, {"1", "/down\\*.dat"}},
    {"download_other_choices", {"--unit-choices=other"}, {"1", "/down\\*.dat"}},
    {"upload_cut_in_a_block", {"--unit-stall=32887"}, {"1", "DEMO.BIN"}},
    {"download_cut_in_the_second_file", {"--unit-stall=40100"}, {"1", "/down\\*.dat"}},
    {"one_after_another_old", {}, {}, "/down\\one.dat /down\\two.dat" + after_it},
    {"one_after_another_new", {"--unit=new"}, {}, "/down\\one.dat demo.bin /down\\two.dat q\n"},
    {"upload_timed_out_then_download", {"--unit-stall=20"}, {}, "demo.bin /down\\two.dat q\n"},
    // The unit cannot store it and leaves its last byte untaken.
    {"upload_not_stored_then_download", {}, {}, "demo.bin /down\\two.dat q\n", "", "DEMO.BIN"},
    {"upload_not_stored_new", {"--unit=new"}, {}, "demo.bin /down\\two.dat q\n", "", "DEMO.BIN"},
    {"check_sync_timed_out_then_upload", {"--unit-stall=14"}, {}, "/down\\one.dat" + after_it},
    {"low_nibble_timed_out_then_upload", {"--unit-nibble-stall=40"}, {}, "/down\\one.dat" + after_it},
    {"high_nibble_timed_out_then_upload", {"--unit-nibble-stall=41", "--unit=new"}, {}, "/down\\one.dat" + after_it},
    {"no_unit", {"--unit=none"}, {"1", "/x"}, "ab\x1b"},
    {"no_file", {}, {"1", "/down\\x.dat"}, "", std::string(1, '\0')},
    // A file count of 0 ends the exchange: what follows is the next one's.
    {"no_file_then_upload", {}, {}, "/down\\x.dat" + after_it},
    // A length with its top bit set: told as the PC takes it, negative.
    {"negative_length", {}, {"1", "/down\\x.dat"}, "", "\x01" + le32(0x80000010u) + "BIG     DAT" + std::string(16, 'x')},
    {"strobe_stuck_low", {"--cable-stuck=nStrobe=0"}, {}, "demo.bin /down\\two.dat q\n"},
    {"busy_stuck_low", {"--cable-stuck=Busy=0"}, {}, "/down\\one.dat" + after_it},
    {"busy_stuck_high", {"--cable-stuck=Busy=1"}, {}, "/down\\one.dat" + after_it},
    {"nack_stuck_high", {"--cable-stuck=nAck=1"}, {"1", "/down\\*.dat"}},
    {"select_in_stuck_low", {"--cable-stuck=nSelectIn=0", "--unit=new"}, {"1", "DEMO.BIN"}},
    {"check_old", {"--check"}, {"1"}},
    {"check_new_other_choices", {"--check", "--unit=new", "--unit-choices=other"}, {"1"}},
};

INSTANTIATE_TEST_SUITE_P(vcd, accounts, ::testing::ValuesIn(account_runs),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture of 15 lines, without the old mode's auto-feed and select-in
// (a 16-channel analyzer leaves one out), its channels named as sigrok-cli
// needs them then: the decoder tells the same but for the wait an old-mode
// attempt failed in, which only select-in tells. Bytes are taken as the PC
// goes on, a wait that ran out by the next attempt.
TEST(vcd, the_sigrok_decoder_needs_neither_auto_feed_nor_select_in) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed: the decoder is not run";
  const std::string channels =
      ":nstrobe=nStrobe:d0=D0:d1=D1:d2=D2:d3=D3:d4=D4:d5=D5:d6=D6:d7=D7:ninit=nInit:nack=nAck:busy=Busy:pe=PE"
      ":select=Select:nerror=nError";
  struct cas {
    std::vector<std::string> options, args;
    std::string input;
  };
  const cas cases[] = {
      {{"--unit=old"}, {"1", "/down\\*.dat"}, ""},
      {{"--unit=new"}, {"1", "DEMO.BIN"}, ""},
      {{"--unit=old", "--unit-stall=20"}, {}, "demo.bin /down\\two.dat q\n"},
  };
  for (const cas& c : cases) {
    transfer_place p;
    const scratch_dir& d = p.d;
    p.nelvo(c.options, c.args, c.input);
    ASSERT_EQ(run_program({NELVO_TRACE_BIN, "--vcd=full.vcd", "trace"}, "", d.path()).status, 0);
    std::istringstream full(read_file(d / "full.vcd"));
    std::string cut;
    for (std::string line; std::getline(full, line);)
      if (line.find(" nAutoFd ") == std::string::npos && line.find(" nSelectIn ") == std::string::npos &&
          !(line.size() == 2 && (line[1] == 'p' || line[1] == 'q')))
        cut += line + "\n";
    write_file(d / "cut.vcd", cut);
    std::vector<std::string> want = sigrok_annotations(d / "full.vcd", "handshake:event");
    ASSERT_GT(want.size(), 3u);
    for (std::string& event : want)  // an old-mode failure without its wait
      if (const size_t at = event.find("old mode: failed, waiting for nSelectIn "); at != std::string::npos)
        event.resize(at + 16);
    EXPECT_EQ(sigrok_annotations(d / "cut.vcd", "handshake:event", channels), want) << c.input;
  }
}

// A name the unit sends is shown escaped, as nelvo-trace shows it.
TEST(vcd, the_sigrok_decoder_shows_a_units_name_escaped) {
  if (!have_sigrok()) GTEST_SKIP() << "sigrok-cli is not installed: the decoder is not run";
  transfer_place p(transfer_place::files::none);
  p.nelvo({p.reply("\x01" + record(3, "\x1b[2J\x9b\x7f", "\x07") + "new")}, {"1", "/x.txt"});
  ASSERT_EQ(run_program({NELVO_TRACE_BIN, "--vcd=trace.vcd", "trace"}, "", p.d.path()).status, 0);
  std::vector<std::string> got = sigrok_annotations(p.d / "trace.vcd", "event");
  std::string all;
  for (const std::string& line : got) all += line + "\n";
  EXPECT_NE(all.find("file record: \\x1B[2J\\x9B\\x7F.\\x07, 3 bytes"), std::string::npos) << all;
  EXPECT_EQ(all.find('\x1b'), std::string::npos);
  EXPECT_EQ(all.find('\x7f'), std::string::npos);
}

TEST(vcd, lines_at_their_electrical_levels) {
  // Control 0x04: strobe line high (bit 0 inverted), init high; then 0x05:
  // strobe low. Status 0x7f: busy line high (bit 7 inverted), the rest high;
  // 0x87: busy low, and nError, select, PE and nAck low.
  std::istringstream trace("w 37a 04\nr 379 7f\nr 37a cc\nw 378 a5\nw 37a 05\nr 379 87 *3\n");
  std::ostringstream out;
  ASSERT_EQ(trace_to_vcd(trace, out), 0u);
  std::string vcd = out.str();
  // The lines a decoder needs first, the old mode's auto-feed and
  // select-in last.
  for (const char* var : {"$var wire 1 a nStrobe $end", "$var wire 1 p nAutoFd $end",
                          "$var wire 1 j nInit $end", "$var wire 1 q nSelectIn $end",
                          "$var wire 1 l Busy $end", "$var wire 1 o nError $end"})
    EXPECT_NE(vcd.find(var), std::string::npos) << var;
  // At 0: the PC's lines at rest, the unit's from its first reads (control
  // 0xcc: auto-feed bit 0 is its line high, select-in bit 1 its line low).
  EXPECT_NE(vcd.find("#0\n$dumpvars\n1a\n0b\n0c\n0d\n0e\n0f\n0g\n0h\n0i\n1j\n1k\n1l\n1m\n1n\n1o\n1p\n0q\n"),
            std::string::npos) << vcd;
  // At 3 the data 0xa5, at 4 the strobe low, at 5 busy low with its nibble
  // (0: the nibble lines low). The data lines and the nibble lines are also
  // a byte and a nibble of their own, the first line the lowest bit.
  EXPECT_NE(vcd.find("$var wire 8 D D $end\n$var wire 4 N nibble $end\n"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("b00000000 D\nb1111 N\n$end\n"), std::string::npos) << vcd;
  EXPECT_NE(vcd.find("#3\n1b\n1d\n1g\n1i\nb10100101 D\n#4\n0a\n#5\n0k\n0l\n0m\n0n\n0o\nb0000 N\n#8\n"),
            std::string::npos)
      << vcd;
  EXPECT_EQ(trace_to_vcd(*std::make_unique<std::istringstream>("w 37a 04\nbad\n"), out), 2u);
  // The lines alone, for libsigrok 0.5.
  std::istringstream again("w 37a 04\nr 379 7f\nw 378 a5\n");
  std::ostringstream lines;
  ASSERT_EQ(trace_to_vcd(again, lines, 0, false), 0u);
  EXPECT_EQ(lines.str().find(" D $end"), std::string::npos) << lines.str();
  EXPECT_EQ(lines.str().find("\nb"), std::string::npos) << lines.str();
}

// The data vector's bits as the lines: D7 first, D0 last, as a VCD vector
// is written (0x01 is b00000001, 0x80 is b10000000).
TEST(vcd, the_data_vector_holds_d7_first) {
  std::istringstream trace("w 37a 04\nr 379 7f\nw 378 01\nw 378 80\nw 378 c2\n");
  std::ostringstream out;
  ASSERT_EQ(trace_to_vcd(trace, out), 0u);
  for (const char* want : {"#2\n1b\nb00000001 D\n", "#3\n0b\n1i\nb10000000 D\n", "#4\n1c\n1h\nb11000010 D\n"})
    EXPECT_NE(out.str().find(want), std::string::npos) << want << "\n" << out.str();
}

// The nibble vector as the unit's byte 0x81 shows: 1 with busy low, 8 with
// it high.
TEST(vcd, the_nibble_vector_carries_the_units_nibbles) {
  std::istringstream trace("w 37a 04\nr 379 7f\nw 378 80\nr 379 8f\nw 378 00\nr 379 47\n");
  std::ostringstream out;
  ASSERT_EQ(trace_to_vcd(trace, out), 0u);
  EXPECT_NE(out.str().find("b0001 N\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("b1000 N\n"), std::string::npos) << out.str();
}

// The lines alone by default; the byte and the nibble as vectors on
// request, for GTKWave's bus view.
TEST(vcd, vectors_only_on_request) {
  scratch_dir d;
  // Status 0x57: nAck and Select high, PE low, nError low: the nibble
  // 1010, nAck its bit 3, as a byte's high nibble reads off the lines.
  write_file(d / "trace", "w 37a 04\nr 379 7f\nw 378 a5\nr 379 57\n");
  run_result plain = run_program({NELVO_TRACE_BIN, "--vcd=-", "trace"}, "", d.path());
  EXPECT_EQ(plain.out.find(" D $end"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("\nb"), std::string::npos) << plain.out;
  run_result vectors = run_program({NELVO_TRACE_BIN, "--vcd=-", "--vectors", "trace"}, "", d.path());
  EXPECT_NE(vectors.out.find("$var wire 8 D D $end\n"), std::string::npos) << vectors.out;
  EXPECT_NE(vectors.out.find("b10100101 D\n"), std::string::npos) << vectors.out;
  EXPECT_NE(vectors.out.find("$var wire 4 N nibble $end\n"), std::string::npos) << vectors.out;
  EXPECT_NE(vectors.out.find("b1010 N\n"), std::string::npos) << vectors.out;
  // The old option is taken as it was.
  EXPECT_EQ(run_program({NELVO_TRACE_BIN, "--vcd=-", "--no-vectors", "trace"}, "", d.path()).out, plain.out);
}

// --gtkw: a save file that opens the dump in GTKWave with the PC's lines,
// then the unit's, each in connector order, the buses where the dump has
// them, and the whole dump in view. Each signal it names is one of the
// dump's, and it is the user's alone as the dump is.
TEST(vcd, a_gtkwave_save_file_shows_every_line_grouped) {
  transfer_place p;
  const scratch_dir& d = p.d;
  ASSERT_EQ(p.run({"--trace=" + d / "trace", "--download=down/TWO.DAT", "1"}).status, 0);
  const std::string pc = "nStrobe D0 D1 D2 D3 D4 D5 D6 D7 nInit";
  const std::string unit = "nAck Busy PE Select nAutoFd nError nSelectIn";
  for (bool vectors : {false, true}) {
    std::vector<std::string> args = {NELVO_TRACE_BIN, "--vcd=up.vcd", "--gtkw=up.gtkw", "trace"};
    if (vectors) args.insert(args.begin() + 1, "--vectors");
    run_result r = run_program(args, "", d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((d / "up.gtkw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string vcd = read_file(d / "up.vcd"), gtkw = read_file(d / "up.gtkw");
    EXPECT_NE(gtkw.find("[dumpfile] \"" + d / "up.vcd" + "\"\n"), std::string::npos) << gtkw;
    // The groups and their signals, each "parport." and a name of the dump's.
    std::istringstream in(gtkw);
    std::string groups, line;
    while (std::getline(in, line)) {
      if (line.starts_with("-")) groups += "|" + line.substr(1) + ":";
      if (!line.starts_with("parport.") || line == "parport.") continue;
      std::string name = line.substr(8), var = name.substr(0, name.find('['));
      groups += " " + name;
      EXPECT_NE(vcd.find(" " + (var == "nibble" ? std::string("N nibble") : var == "D" ? "D D" : var) + " $end"),
                std::string::npos)
          << name;
    }
    const std::string pc_lines = vectors ? "nStrobe D[7:0] D0 D1 D2 D3 D4 D5 D6 D7 nInit" : pc;
    const std::string unit_lines = vectors ? "nibble[3:0] " + unit : unit;
    EXPECT_EQ(groups, "|PC: " + pc_lines + "|PC:|unit: " + unit_lines + "|unit:");
    // The zoom shows the dump's last time within GTKWave's window: 200
    // times 2 to the zoom pixels a time unit, the waves' room 860 pixels.
    double zoom = 0;
    ASSERT_EQ(std::sscanf(gtkw.substr(gtkw.find("\n*") + 2).c_str(), "%lf", &zoom), 1) << gtkw;
    const double end = std::stod(vcd.substr(vcd.rfind('#') + 1));
    EXPECT_NEAR(200 * std::exp2(zoom) * end, 860, 1);
  }
  // A dump's name that GTKWave's quotes cannot hold is left out of the
  // save file (the dump is named on GTKWave's command line then).
  for (const char* name : {"q\"x.vcd", "n\nl.vcd"}) {
    ASSERT_EQ(run_program({NELVO_TRACE_BIN, std::string("--vcd=") + name, "--gtkw=odd.gtkw", "trace"}, "", d.path()).status, 0);
    const std::string gtkw = read_file(d / "odd.gtkw");
    EXPECT_EQ(gtkw.find("[dumpfile]"), std::string::npos) << gtkw;
    EXPECT_NE(gtkw.find("[timestart] 0\n"), std::string::npos) << gtkw;
  }
  run_result r = run_program({NELVO_TRACE_BIN, "--gtkw=up.gtkw", "trace"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: --gtkw=up.gtkw: goes with --vcd=OUT\n");
}

// --vcd=- is standard output, not a file named "-".
TEST(vcd, a_dash_is_standard_output) {
  scratch_dir d;
  write_file(d / "trace", "w 37a 04\nr 379 7f\n");
  run_result r = run_program({NELVO_TRACE_BIN, "--vcd=-", "trace"}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("$timescale 1 us $end\n")) << r.out;
  EXPECT_FALSE(exists(d / "-"));
}

// The dump holds the trace's bytes: it is the user's alone (0600 whatever
// the trace's mode and the umask), written to a regular file alone, and a
// write that fails, at the end as anywhere, is a failure.
TEST(vcd, is_for_the_user_alone) {
  scratch_dir d;
  write_file(d / "trace", "w 37a 04\nr 379 7f\n");
  for (mode_t trace_mode : {mode_t(0600), mode_t(0640), mode_t(0777)}) {
    const mode_t mode = 0600;
    chmod((d / "trace").c_str(), trace_mode);
    write_file(d / "old.vcd", "an old dump");
    chmod((d / "old.vcd").c_str(), 0666);
    for (const char* out : {"new.vcd", "old.vcd"}) {
      run_result r = run_program({NELVO_TRACE_BIN, std::string("--vcd=") + out, "trace"}, "", d.path());
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat st = {};
      stat((d / out).c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, mode) << out;
      EXPECT_TRUE(read_file(d / out).starts_with("$timescale")) << out;
    }
    std::filesystem::remove(d / "new.vcd");
  }
  mkfifo((d / "fifo").c_str(), 0600);
  run_result r = run_program({NELVO_TRACE_BIN, "--vcd=fifo", "trace"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: cannot write fifo: not a regular file (a FIFO, a device or a directory); name a file\n");
  r = run_program({"/bin/sh", "-c", std::string(NELVO_TRACE_BIN) + " --vcd=- trace >/dev/full"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  r = run_program({NELVO_TRACE_BIN, "--vcd=/dev/full", "trace"}, "", d.path());  // a device: refused
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace nelvo::test
