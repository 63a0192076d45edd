// --trace-time: each access line of the trace followed by the time at its
// end; nelvo-trace tells how long each event took, and the VCD takes the
// true time.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/trace_line.h"
#include "support.h"

namespace nelvo::test {
namespace {

// What nelvo-trace told, each line's span but its accesses left out
// ("12-40 (t=130-262400, 0.001234 s): x" as "t=130-262400: x"); timed: each
// span must hold a duration, "N.NNNNNN s".
std::string events_of(const std::string& told, bool timed) {
  std::istringstream in(told);
  std::string line, events;
  while (std::getline(in, line)) {
    const size_t t = line.find(" (t="), end = line.find("): ");
    if (t == std::string::npos || end == std::string::npos) return "no span in: " + line;
    std::string span = line.substr(t + 2, end - t - 2);
    if (const size_t comma = span.find(", "); timed) {
      const std::string took = comma == std::string::npos ? "" : span.substr(comma + 2);
      if (took.size() < 10 || !took.ends_with(" s") || took[took.size() - 9] != '.') return "no duration in: " + line;
      span.resize(comma);
    }
    events += span + ": " + line.substr(end + 3) + "\n";
  }
  return events;
}

TEST(trace_time, notes_are_read_back_as_written) {
  for (uint64_t ns : {uint64_t(0), uint64_t(1), uint64_t(999999999), uint64_t(1000000000), uint64_t(123456789012)}) {
    char line[longest_time_line];
    std::string text(line, put_trace_time(line, ns));
    ASSERT_EQ(text.back(), '\n');
    uint64_t back = 0;
    EXPECT_TRUE(parse_trace_time(text.substr(0, text.size() - 1), back)) << text;
    EXPECT_EQ(back, ns);
  }
  char line[longest_time_line];
  EXPECT_EQ(std::string(line, put_trace_time(line, 1500)), "# at 0.000001500 s\n");
  uint64_t ns;
  for (const char* bad : {"# at 1.5 s", "# at .000000001 s", "# at 0.000000001s", "# at 0.000000001 s ", "#at 0.000000001 s",
                          "# at 0,000000001 s", "r 379 7f"})
    EXPECT_FALSE(parse_trace_time(bad, ns)) << bad;
}

// On a bus of 1 us an access, the time between two notes is at least a
// microsecond for each access of the line between them.
TEST(trace_time, each_line_ends_no_sooner_than_its_accesses_take) {
  transfer_place p;
  const scratch_dir& d = p.d;
  run_result r = p.run({"--io-delay=1000", "--trace=" + d / "trace", "--trace-time", "--upload=DEMO.BIN", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(read_file(d / "trace"));
  std::string line, time;
  uint64_t before = 0, lines = 0;
  while (std::getline(in, line)) {
    trace_access a;
    ASSERT_TRUE(parse_trace_line(line, a)) << line;
    ASSERT_TRUE(std::getline(in, time));
    uint64_t ns = 0;
    ASSERT_TRUE(parse_trace_time(time, ns)) << time;
    EXPECT_GE(ns - before, a.count * 1000) << line << " " << time;
    ASSERT_GE(ns, before);
    before = ns;
    ++lines;
  }
  EXPECT_GT(lines, 100000u);
  // --trace-time goes with a trace only.
  r = p.run({"--trace-time", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo: --trace-time: adds the time to the trace's lines; it needs --trace=FILE\n");
}

// nelvo-trace tells the same events of a trace with times, each with how
// long it took; without the notes (or read as notes by a nelvo-trace that
// knows no time) the events are the same. The VCD counts in nanoseconds,
// each change at the end of the access before it.
TEST(trace_time, nelvo_trace_tells_durations_and_the_vcd_takes_true_time) {
  transfer_place p;
  const scratch_dir& d = p.d;
  run_result r = p.run({"--io-delay=200", "--trace=" + d / "timed", "--trace-time", "--download=down/TWO.DAT", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(read_file(d / "timed"));
  std::string line, untimed;
  std::vector<uint64_t> times = {0};
  while (std::getline(in, line)) {
    uint64_t ns;
    if (parse_trace_time(line, ns))
      times.push_back(ns);
    else
      untimed += line + "\n";
  }
  write_file(d / "untimed", untimed);
  run_result timed_told = run_program({NELVO_TRACE_BIN, d / "timed"}, "", d.path());
  run_result plain_told = run_program({NELVO_TRACE_BIN, d / "untimed"}, "", d.path());
  ASSERT_EQ(timed_told.status, 0) << timed_told.err;
  // The line numbers count the notes too: compare the events alone.
  EXPECT_EQ(events_of(timed_told.out, true), events_of(plain_told.out, false));
  EXPECT_NE(timed_told.out.find(" s): handshake 1, old mode: found after"), std::string::npos) << timed_told.out;
  EXPECT_NE(timed_told.out.find(" s): file count: 1\n"), std::string::npos) << timed_told.out;
  // The VCD: its time steps are the notes' times.
  run_result vcd = run_program({NELVO_TRACE_BIN, "--vcd=-", d / "timed"}, "", d.path());
  ASSERT_EQ(vcd.status, 0) << vcd.err;
  EXPECT_TRUE(vcd.out.starts_with("$timescale 1 ns $end\n")) << vcd.out.substr(0, 200);
  std::istringstream steps(vcd.out);
  size_t stamps = 0;
  while (std::getline(steps, line)) {
    if (line.empty() || line[0] != '#') continue;
    EXPECT_TRUE(std::binary_search(times.begin(), times.end(), std::stoull(line.substr(1)))) << line;
    ++stamps;
  }
  EXPECT_GT(stamps, 100u);
}

// A fixed trace with a note after each access, its k-th access ending at
// k squared microseconds: an event lasts from the end of the line before
// it to the end of its last, and the dump stamps each change at the start
// of its access, the end of the one before.
TEST(trace_time, durations_run_from_the_line_before_and_changes_stand_at_their_access_start) {
  scratch_dir d;
  std::istringstream plain(read_file(std::string(NELVO_GOLDEN) + "/fixed_byte_never_answered.trace"));
  std::string line, timed;
  for (uint64_t k = 1; std::getline(plain, line); ++k) {
    char note[longest_time_line];
    timed += line + "\n" + std::string(note, put_trace_time(note, k * k * 1000));
  }
  write_file(d / "timed", timed);
  run_result told = run_program({NELVO_TRACE_BIN, "timed"}, "", d.path());
  ASSERT_EQ(told.status, 0) << told.err;
  // The handshake ends with the 13th access, the timeout with the 24th.
  EXPECT_NE(told.out.find(", 0.000169 s): handshake 1, old mode: found after 5 reads\n"), std::string::npos) << told.out;
  EXPECT_NE(told.out.find(", 0.000407 s): timeout: sending byte 2 of the header"), std::string::npos) << told.out;
  run_result vcd = run_program({NELVO_TRACE_BIN, "--vcd=-", "timed"}, "", d.path());
  ASSERT_EQ(vcd.status, 0) << vcd.err;
  // The 4th access puts 0xaa on the data lines (D1, D3, D5, D7 high), the
  // 5th pulls init low: at the ends of the 3rd and the 4th.
  EXPECT_NE(vcd.out.find("\n#9000\n1c\n1e\n1g\n1i\n#16000\n0j\n"), std::string::npos) << vcd.out;
}

}  // namespace
}  // namespace nelvo::test
