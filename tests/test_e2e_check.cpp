// --check: the report on port, card, cable and unit, with the emulated unit
// present, absent, late and with each line of the cable stuck; and the
// host's side of it, tables, cards and drivers, from a made-up machine.
#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <sstream>

#include "console/check.h"
#include "console_texts.h"
#include "port/kernel_ports.h"
#include "port/port.h"
#include "support.h"

namespace nelvo::test {
namespace {

// The report's lines but those of measured time, which differ from run to
// run: those are checked for their form and left out.
bool is_timing(const std::string& line) {
  auto between = [&](const char* head, const char* middle, const char* tail) {
    return line.starts_with(head) && line.find(middle) != std::string::npos && line.ends_with(tail);
  };
  return between("access: a status read takes ", " ns, a data write ", " ns (the median of 101 runs of 100)") ||
         between("budgets: a handshake's 8,192 reads last ", "s, a byte's 1,310,720 reads ", "s") ||
         between("speed: at most ", " KB/s up (two writes and a read a byte), ", " KB/s down (four reads and two writes)");
}

std::string without_timing(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  int timed = 0;
  while (std::getline(in, line)) {
    if (is_timing(line))
      ++timed;
    else
      kept += line + "\n";
  }
  return timed == 3 ? kept : "the three lines of measured time are not all there:\n" + out;
}

const std::string head = "emulated cable: every line sound\n"
                         "port: port 1 (0x378) of 1, from the emulated cable's own table; backend emulated\n";

// The report with every count of missed reads as N: the unit of the other
// choices draws its latencies.
std::string without_counts(const std::string& report) {
  std::string out;
  const std::string marker = "missing ";
  size_t at = 0;
  for (size_t found; (found = report.find(marker, at)) != std::string::npos;) {
    out += report.substr(at, found + marker.size() - at) + "N";
    at = report.find(' ', found + marker.size());
  }
  return out + report.substr(at);
}

// Both sets of the choices the protocol leaves to a unit: --check
// holds for every unit that follows it.
class check : public ::testing::TestWithParam<const char*>, protected transfer_place {
 protected:
  run_result nelvo(std::vector<std::string> args) const {
    args.insert(args.begin(), std::string("--unit-choices=") + GetParam());
    return run(args);
  }
  bool other() const { return std::string(GetParam()) == "other"; }
};

INSTANTIATE_TEST_SUITE_P(e2e_check, check, ::testing::Values("default", "other"));

TEST_P(check, tells_a_unit_in_either_mode_and_none) {
  const std::string old_answered = "old mode: answered on nSelectIn, its five waits missing N of 8,192 reads\n";
  const std::string new_answered = "new mode: answered on nError, its five waits missing N of 8,192 reads\n";
  const std::string new_silent = "new mode: no answer: nError never went low for 0xa5 (8,192 reads)\n";
  // A new-mode unit of the other choices holds nSelectIn low at rest.
  const std::string old_silent =
      other() ? "old mode: no answer: nSelectIn never went high at rest, before the first pattern (8,192 reads)\n"
              : "old mode: no answer: nSelectIn never went low for 0xaa (8,192 reads)\n";
  const std::string came = other() ? "the unit offered 2 files for a name no file has: ONE.DAT, 40,000 bytes; "
                                     "TWO.DAT, 100 bytes\n"
                                   : "the file count came: 0\n";
  const std::string rest_old = other() ? "nError low, Select low, PE low, nAck low and Busy low"
                                       : "nError high, Select high, PE high, nAck high and Busy high";
  const std::string rest_new = other() ? "nError high, Select low, PE low, nAck low and Busy low" : rest_old;
  auto at_rest = [](const std::string& levels) {
    return "status lines at rest: " + levels + " (the unit's choice at rest; each handshake judges its own line)\n";
  };
  const std::string read_back_control = "control lines (nStrobe, nInit): read back as written\n";
  struct cas {
    const char* unit;
    std::string report;
    int status;
  };
  const cas cases[] = {
      {"old", at_rest(rest_old) + old_answered + "exchange in old mode: 15 bytes taken, answered on nAutoFd; the link "
              "turned; " + came + "new mode: not tried: the unit answered in old mode\n" +
              "data lines (0xaa, 0x55): read back as written\n" + read_back_control +
              "nibble lines: each showed both levels\n" +
              "verdict: a unit answers in old mode, and the exchange went to its end; seen end to end at both levels: "
              "nSelectIn, nInit, nStrobe, nAutoFd, D7, Busy, nError, Select, PE and nAck; not proven: D0 to D6, which "
              "no unit echoes, nor that no two lines are crossed: nelvo --check --round-trip proves every line\n",
       0},
      {"new", at_rest(rest_new) + old_silent + new_answered + "exchange in new mode: 15 bytes taken, answered on "
              "Select; the link turned; " + came +
              (other() ? "data lines (0x00, 0xa5, 0x5a): read back as written\n"
                       : "data lines (0xaa, 0x00, 0xa5, 0x5a): read back as written\n") +
              read_back_control + "nibble lines: each showed both levels\n" +
              "verdict: a unit answers in new mode, and the exchange went to its end; seen end to end at both levels: "
              "nError, nInit, nStrobe, Select, D7, Busy, PE and nAck; not proven: D0 to D6, which no unit echoes, nor "
              "that no two lines are crossed: nelvo --check --round-trip proves every line\n",
       0},
      {"none", at_rest(rest_old == "nError low, Select low, PE low, nAck low and Busy low" ? "nError high, Select high, PE high, nAck high and Busy high" : rest_old) +
                   "old mode: no answer: nSelectIn never went low for 0xaa (8,192 reads)\n" + new_silent +
                   "data lines (0xaa, 0x00, 0xa5): read back as written\n" + read_back_control +
                   "verdict: fault: no unit answered in either mode: nSelectIn never went low for 0xaa (old mode) "
                   "and nError never went low for 0xa5 (new mode); the unit is off or not on this port, or a wire; "
                   "old mode: no unit, nSelectIn held high or open or crossed with nAutoFd, nInit held high or open or "
                   "crossed with nStrobe, "
                   "or a data line: one of D0, D2, D4 and D6 reached the unit high where driven low, one of D1, D3, "
                   "D5 and D7 low where driven high, or two of them crossed; new mode: no unit, nError held high or "
                   "open or crossed with nAck, Busy, PE or Select, nInit held high or open or crossed with nStrobe, "
                   "or a data line: one of D1, D3, D4 and D6 "
                   "reached the unit high where driven low, one of D0, D2, D5 and D7 low where driven high, or two "
                   "of them crossed\n",
       1},
  };
  for (const cas& c : cases) {
    run_result r = nelvo({std::string("--unit=") + c.unit, "--check"});
    EXPECT_EQ(without_counts(without_timing(r.out)), head + c.report) << c.unit;
    EXPECT_EQ(r.status, c.status) << c.unit;
    EXPECT_EQ(r.err, "") << c.unit;
  }
}

// What --check puts on the cable is what the PC of a transfer puts there:
// control 0x04, 0x05 and 0x00; on the data lines the handshake patterns,
// the bytes of the exchange, 0x80 and 0x00; the exchange right after the
// handshake that found the unit. It moves no file, and the unit, as strict
// as either set of choices makes it, blames it for nothing.
TEST_P(check, writes_only_what_a_transfer_writes_and_moves_no_file) {
  for (const char* unit : {"old", "new"}) {
    run_result r = nelvo({std::string("--unit=") + unit, "--trace=" + d / "trace", "--check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "") << unit;
    const std::string trace = read_file(d / "trace");
    const std::string exchange = "KX7W\"          ";
    for (const std::string& w : writes(trace)) {
      const unsigned value = unsigned(std::stoul(w.substr(6), nullptr, 16));
      if (w.starts_with("w 37a "))
        EXPECT_TRUE(value == 0x04 || value == 0x05 || value == 0x00) << w;
      else
        EXPECT_TRUE(value == 0xaa || value == 0x55 || value == 0xa5 || value == 0x5a || value == 0x80 ||
                    value == 0x00 || exchange.find(char(value)) != std::string::npos)
            << w;
    }
    // The header's first byte follows the handshake's second pattern: no
    // other handshake between them.
    const std::string sent = bytes_sent(trace);
    EXPECT_EQ(sent, exchange) << unit;
    const std::vector<std::string> w = writes(trace);
    const auto second = std::find(w.begin(), w.end(), std::string("w 378 ") + (unit[0] == 'o' ? "55" : "5a"));
    ASSERT_NE(second, w.end());
    EXPECT_EQ(std::vector<std::string>(second, second + 4),
              (std::vector<std::string>{*second, "w 37a 00", "w 37a 04", "w 378 4b"}))
        << unit;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "unit"), {}), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 0);
}

// Each line held at each level, with a unit of each mode and of each set of
// choices: whenever the held line makes an upload or a download fail by a
// wait that runs out, --check fails too, and its verdict names that line.
// A held line that only changes the bytes (a nibble line) breaks no wait
// the protocol fixes: --check shows it, in its verdict too.
struct stuck_case {
  const char* line;
  const char* level;
  const char* unit;
  const char* choices;
};

class stuck : public ::testing::TestWithParam<stuck_case> {};

TEST_P(stuck, the_line_that_makes_a_transfer_fail_is_named) {
  const stuck_case& c = GetParam();
  transfer_place p;
  // Files of a few hundred bytes: every line carries some of them.
  write_file(p.d / "pc/DEMO.BIN", pattern_bytes(300, 1));
  write_file(p.d / "unit/ONE.DAT", pattern_bytes(300, 2));
  const std::vector<std::string> cable = {std::string("--unit=") + c.unit,
                                          std::string("--unit-choices=") + c.choices,
                                          std::string("--cable-stuck=") + c.line + "=" + c.level, "--wait=0.2"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), cable.begin(), cable.end());
    return args;
  };
  // An upload, then a download of every file: 0 only when each moved
  // everything.
  run_result both = p.run(with({"--upload=DEMO.BIN", "--download=down/", "1"}));
  const bool moved = both.status == 0 && read_file(p.d / "unit/DEMO.BIN") == read_file(p.d / "pc/DEMO.BIN") &&
                     read_file(p.d / "pc/down/ONE.DAT") == read_file(p.d / "unit/ONE.DAT");
  const bool a_wait_ran_out = both.err.find("the wait for") != std::string::npos ||
                              both.err.find("no unit answered") != std::string::npos;
  run_result r = p.run(with({"--check"}));
  const std::string verdict = r.out.substr(r.out.rfind("verdict: "));
  if (!moved) {
    EXPECT_NE(verdict.find(c.line), std::string::npos) << both.err << r.out;
  }
  if (!moved && a_wait_ran_out) {
    EXPECT_EQ(r.status, 1) << r.out;
  }
  EXPECT_NE(r.out.find(std::string("emulated cable: held: ") + c.line + " " + (c.level[0] == '1' ? "high" : "low")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("protocol violation"), std::string::npos) << r.err;
}

std::vector<stuck_case> every_stuck_line() {
  std::vector<stuck_case> cases;
  for (const char* line : {"nError", "Select", "PE", "nAck", "Busy", "nAutoFd", "nSelectIn", "nStrobe", "nInit", "D5"})
    for (const char* level : {"0", "1"})
      for (const char* unit : {"old", "new"})
        for (const char* choices : {"default", "other"}) cases.push_back({line, level, unit, choices});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(e2e_check, stuck, ::testing::ValuesIn(every_stuck_line()), [](const auto& info) {
  return std::string(info.param.line) + "_" + info.param.level + "_" + info.param.unit + "_" + info.param.choices;
});

// Held lines that a transfer in that mode needs: --check fails, naming
// them; what the PC's own lines read back is named first.
TEST_P(check, a_held_line_is_named_in_the_verdict) {
  struct cas {
    const char* stuck;
    const char* unit;
    std::string verdict;
  };
  const cas cases[] = {
      {"nAutoFd=1", "old", "verdict: fault: nAutoFd is held high or crossed with nSelectIn, or nStrobe does not reach the unit"},
      {"Select=0", "new", "verdict: fault: Select is held low or crossed with nAck, Busy, PE or nError, or nStrobe does "
                          "not reach the unit"},
      {"Busy=1", "old", "verdict: fault: the unit took every byte of the request and sent no file count: Busy does not "
                        "reach the PC low (held high, or open, or crossed with nAck, PE, Select or nError), D7 does "
                        "not reach the unit high (held low), or the header did not reach the unit as sent"},
      {"Busy=0", "new", "verdict: fault: Busy is held low or crossed with nAck, PE, Select or nError, or the unit "
                        "stopped after 15 bytes"},
      {"D3=0", "new", "verdict: fault: D3 stays low when driven high\n"},
      {"nStrobe=1", "old", "verdict: fault: nStrobe stays high when driven low; 1 more fault above"},
      {"nStrobe=1", "new", "verdict: fault: nStrobe stays high when driven low; 1 more fault above"},
      {"nInit=1", "new", "verdict: fault: nInit stays high when driven low\n"},
      {"nSelectIn=1", "old", "verdict: fault: no unit answered in either mode: nSelectIn never went low for 0xaa"},
  };
  for (const cas& c : cases) {
    run_result r = nelvo({std::string("--unit=") + c.unit, std::string("--cable-stuck=") + c.stuck, "--check"});
    EXPECT_NE(r.out.find(c.verdict), std::string::npos) << c.stuck << ":\n" << r.out;
    EXPECT_EQ(r.status, 1) << c.stuck;
  }
  // More than one line held, each told.
  run_result r = nelvo({"--cable-stuck=PE=0", "--cable-stuck=d5=1", "--check"});
  EXPECT_NE(r.out.find("emulated cable: held: D5 high and PE low\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("): D5 stays high when driven low\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: fault: D5 stays high when driven low"), std::string::npos) << r.out;
}

// A nibble line held low changes bytes and breaks no wait: shown, and in
// the verdict, never blamed (the levels of the nibble lines are the unit's
// and the bytes'). The unit that offers its files gets their lengths
// changed too, and is then found to stop short.
TEST_P(check, a_nibble_line_that_showed_one_level_is_shown_not_blamed) {
  run_result r = nelvo({"--cable-stuck=PE=0", "--check"});
  EXPECT_NE(r.out.find("nibble lines: nError, Select and nAck showed both levels; PE only low (held, or what the unit "
                       "sent had no other there: not judged)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("; PE only low (see the nibble lines above)\n")) << r.out;
  if (!other()) {
    EXPECT_NE(r.out.find("verdict: a unit answers in old mode, and the exchange went to its end"), std::string::npos);
  }
  EXPECT_EQ(r.status, other() ? 1 : 0);
}

// The unit's pace and its stops, each told for what it is: an answer on
// the first read past a budget is late, not absent, as is one long after
// check_sync's passes; a unit that stops after some bytes is a unit that
// stopped, no line; the byte not taken counted from 0, as the transfer's
// messages and nelvo-trace count.
const std::string more_time =
    "the budgets count reads, so the same unit has more time on a port whose accesses are slower (the budgets line "
    "says how long they last here)";

TEST_P(check, a_slow_or_stopping_unit_is_told_as_such) {
  struct cas {
    std::vector<std::string> args;
    std::string finding, verdict;
  };
  const cas cases[] = {
      // What the wait needed, in its budget's unit, and what can give the
      // unit more time.
      {{"--unit-latency=8192"}, "old mode: no answer in time: its handshake needed at least 8,193 reads of a budget "
       "of 8,192 missed reads (100%): nSelectIn went low 1 read after the budget ran out\n",
       "verdict: fault: the unit answers too slowly in old mode: its handshake needed at least 8,193 reads of a budget "
       "of 8,192 missed reads (100%); " + more_time + "\n"},
      {{"--unit-latency=9192"}, "old mode: no answer in time: its handshake needed at least 9,193 reads of a budget "
       "of 8,192 missed reads (112%): nSelectIn went low 1,001 reads after the budget ran out\n",
       "verdict: fault: the unit answers too slowly in old mode: its handshake needed at least 9,193 reads"},
      // Read on far past the budget: a unit that needs three budgets and more
      // is slow, not absent.
      {{"--unit-latency=30000"}, "old mode: no answer in time: its handshake needed at least 30,001 reads of a "
       "budget of 8,192 missed reads (366%): nSelectIn went low 21,809 reads after the budget ran out\n",
       "verdict: fault: the unit answers too slowly in old mode: its handshake needed at least 30,001 reads"},
      // A unit that took one byte: told as one that stopped, not blaming nStrobe.
      {{"--unit-stall=1"}, "exchange in old mode: byte 1 of the header and request was not taken: the wait for "
       "\"byte answered\" (nAutoFd high) missed 1,310,720 reads; nAutoFd had shown high before: the unit stopped after "
       "1 byte\n",
       "verdict: fault: the unit stopped answering after 1 byte of the exchange (every line it waited on had moved)\n"},
      // check_sync counts passes, of two reads in old mode.
      {{"--unit-byte-latency=20000"}, "exchange in old mode: the link did not turn to receiving: the wait for \"byte "
       "answered\" (nAutoFd low) missed 8,192 passes; nAutoFd went low 1,809 passes after it\n",
       "verdict: fault: the unit answers too slowly: the wait for \"byte answered\" (nAutoFd low) needed at least "
       "10,001 passes of a budget of 8,192 (122%); " + more_time + "\n"},
      {{"--unit-stall=3"}, "exchange in old mode: byte 3 of the header and request was not taken: the wait for "
       "\"byte answered\" (nAutoFd high) missed 1,310,720 reads; nAutoFd had shown high before: the unit stopped after "
       "3 bytes\n",
       "verdict: fault: the unit stopped answering after 3 bytes of the exchange (every line it waited on had moved)\n"},
      {{"--unit-stall=0"}, "exchange in old mode: byte 0 of the header and request was not taken: the wait for "
       "\"byte answered\" (nAutoFd low) missed 1,310,720 reads",
       "verdict: fault: "},
      {{"--cable-stuck=nStrobe=0"}, "exchange in old mode: byte 0 of the header and request was not taken: ",
       "verdict: fault: nStrobe stays low when driven high"},
  };
  // The unit of the other choices draws latencies of its own: its counts
  // are not these.
  auto up_to_a_count = [this](const std::string& text) {
    return other() ? text.substr(0, text.find_first_of("0123456789", text.find(':'))) : text;
  };
  for (const cas& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--check");
    run_result r = nelvo(args);
    EXPECT_NE(r.out.find(up_to_a_count(c.finding)), std::string::npos) << c.args[0] << ":\n" << r.out;
    EXPECT_NE(r.out.find(up_to_a_count(c.verdict)), std::string::npos) << c.args[0] << ":\n" << r.out;
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  // A unit that answers within its budgets, but missing more than half of
  // one: said on the wait's line and beside the verdict; no fault.
  if (!other()) {
    const struct {
      const char* option;
      std::string line, note;
    } near[] = {
        {"--unit-latency=1400", "old mode: answered on nSelectIn, its five waits missing 5,600 of 8,192 reads; the "
         "handshake near its budget: 68% of 8,192 missed reads\n",
         "; the handshake missed 68% of its budget: near it; " + more_time + "\n"},
        {"--unit-byte-latency=9000", "the file count came: 0; the switch to receiving near its budget: 54% of 8,192 "
         "missed passes\n",
         "; the switch to receiving missed 54% of its budget: near it; " + more_time + "\n"},
    };
    for (const auto& c : near) {
      run_result r = nelvo({c.option, "--check"});
      EXPECT_NE(r.out.find(c.line), std::string::npos) << c.option << ":\n" << r.out;
      EXPECT_TRUE(r.out.ends_with(c.note)) << c.option << ":\n" << r.out;
      EXPECT_EQ(r.status, 0) << c.option;
    }
  }
  // The upload's own message counts the bytes taken as the check does.
  run_result r = nelvo({"--unit-stall=0", "--upload=DEMO.BIN", "1"});
  EXPECT_NE(r.err.find("the header: 0 of 5 bytes taken"), std::string::npos) << r.err;
}

// The speeds follow the measured cost of an access by the accesses of a
// byte: two writes and a read up, four reads and two writes down.
TEST(e2e_check_speed, follows_the_accesses_of_a_byte) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--unit=none", "--io-delay=3000", "--check"}, "", d.path());
  unsigned read = 0, write = 0, up = 0, down = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("access: "), "access: a status read takes %u ns, a data write %u ns",
                        &read, &write),
            2)
      << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("speed: "), "speed: at most %u KB/s up (two writes and a read a "
                        "byte), %u KB/s down",
                        &up, &down),
            2)
      << r.out;
  ASSERT_GT(read, 2700u);  // each access takes 3 us
  EXPECT_NEAR(double(up), 1e9 / (2.0 * write + read) / 1024, 1.0) << r.out;
  EXPECT_NEAR(double(down), 1e9 / (4.0 * read + 2.0 * write) / 1024, 1.0) << r.out;
}

// Whatever the unit offers for the check's request is taken to its end and
// kept nowhere; a count of files it then does not send is the unit's stop.
TEST_P(check, whatever_the_unit_offers_is_taken_to_its_end) {
  write_file(d / "offer", "\x02" + record(5, "A", "BIN") + "hello" + record(0, "B", "TXT"));
  run_result r = nelvo({"--unit-reply=" + d / "offer", "--check"});
  EXPECT_NE(r.out.find("exchange in old mode: 15 bytes taken, answered on nAutoFd; the link turned; the unit offered "
                       "2 files for a name no file has: A.BIN, 5 bytes; B.TXT, 0 bytes\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(d / "pc/A.BIN"));
  // Replies that end the check: a count of files not sent (the unit's
  // stop), a first record of a negative length (file 1's), more than a
  // check takes (it stops at its bound and says so).
  const struct {
    std::string reply, finding;
  } ended[] = {
      {"\x01", "exchange in old mode: the record of file 1 of 1 did not come: "},
      {"\x01" + record(0x80000000u, "BIG", "BIN"),
       "exchange in old mode: the record of file 1 gives a negative length, -2,147,483,648: a download stops there\n"},
      {"\x01" + record(300000, "BIG", "BIN") + std::string(300000, 'b'),
       "exchange in old mode: the unit offers more than a check takes, 262,144 bytes of data: it stopped there\n"},
  };
  for (const auto& c : ended) {
    write_file(d / "offer", c.reply);
    r = nelvo({"--unit-reply=" + d / "offer", "--check"});
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_NE(r.out.find("verdict: fault: the unit offers more than a check takes"), std::string::npos) << r.out;
  write_file(d / "offer", "\x01");
  r = nelvo({"--unit-reply=" + d / "offer", "--check"});
  EXPECT_NE(r.out.find("verdict: fault: the unit stopped answering after 16 bytes of the exchange"), std::string::npos)
      << r.out;
}

// The options: a line by its connector name, a level of 0 or 1, two lines
// to cross of one register and one end, a line in one fault at most, only
// with the emulated cable; --check and --lines take a port number at most and no
// operation.
TEST(e2e_check_options, check_lines_and_cable_fault_options_are_checked) {
  scratch_dir d;
  const std::string names = "nStrobe, D0 to D7, nAutoFd, nInit, nSelectIn, nAck, Busy, PE, Select or nError";
  const std::string line_names = "must be LINE=0|1, LINE a line of the connector: " + names;
  const std::string crossable = "two lines of one register driven from one end: two data lines, nStrobe and nInit, "
                                "two of the unit's status lines (nAck, Busy, PE, Select, nError), or nAutoFd and "
                                "nSelectIn";
  struct cas {
    std::vector<std::string> args;
    std::string why;
  };
  const cas cases[] = {
      {{"--emulate=.", "--cable-stuck=D8=1"}, "--cable-stuck=D8=1: " + line_names},
      {{"--emulate=.", "--cable-stuck=nAck"}, "--cable-stuck=nAck: must be LINE=0 or LINE=1, the level it is held at"},
      {{"--emulate=.", "--cable-stuck=nAck=2"}, "--cable-stuck=nAck=2: must be LINE=0 or LINE=1, the level it is held at"},
      {{"--cable-stuck=nAck=1"}, "--cable-stuck=nAck=1: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--cable-open=D3"}, "--cable-open=D3: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--cable-crossed=D3,D4"}, "--cable-crossed=D3,D4: an option of the emulated unit; it needs --emulate=DIR"},
      {{"--emulate=.", "--cable-open=D9"}, "--cable-open=D9: must be LINE, a line of the connector: " + names},
      {{"--emulate=.", "--cable-crossed=D3"}, "--cable-crossed=D3: must be LINE,LINE, each a line of the connector: " + names},
      {{"--emulate=.", "--cable-crossed=D3,D3"}, "--cable-crossed=D3,D3: crosses D3 with itself; name " + crossable},
      {{"--emulate=.", "--cable-crossed=D0,nAck"}, "--cable-crossed=D0,nAck: D0 and nAck cannot be crossed: name " + crossable},
      {{"--emulate=.", "--cable-crossed=nInit,nAutoFd"},
       "--cable-crossed=nInit,nAutoFd: nInit and nAutoFd cannot be crossed: name " + crossable},
      {{"--emulate=.", "--cable-open=Busy", "--cable-stuck=busy=0"},
       "--cable-stuck=busy=0: Busy is in a fault already: a line takes one at most"},
      {{"--emulate=.", "--cable-crossed=PE,nAck", "--cable-open=nack"},
       "--cable-open=nack: nAck is in a fault already: a line takes one at most"},
      {{"--emulate=.", "--cable-crossed=PE,nAck", "--cable-crossed=nAck,Select"},
       "--cable-crossed=nAck,Select: nAck is in a fault already: a line takes one at most"},
      {{"--emulate=.", "--check", "--upload=X.BIN"},
       "--check: takes one argument at most, the port's number, and goes with no operation"},
      {{"--emulate=.", "--lines", "1", "2"},
       "--lines: takes one argument at most, the port's number, and goes with no operation"},
      {{"--emulate=.", "--lines", "--check"}, "--check: does not go with --lines: one of the two at a time"},
  };
  for (const cas& c : cases) {
    run_result r = run_nelvo(c.args, "", d.path());
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_EQ(r.err, "nelvo: " + c.why + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A port the table does not list is a finding, and a fault; with one
  // port any number is that port, as a transfer takes it.
  run_result r = run_nelvo({"--emulate=.", "--ports=0x378,0x278,0,0", "--unit=none", "--check", "3"}, "", d.path());
  EXPECT_TRUE(r.out.ends_with("port: the table lists 2 ports, not port 3; give 1 to 2\nverdict: fault: no port to check\n"))
      << r.out;
  EXPECT_EQ(r.err, "nelvo: the table lists 2 ports, not port 3; give 1 to 2\n");
  EXPECT_EQ(r.status, 1);
  r = run_nelvo({"--emulate=.", "--check", "3"}, "", d.path());
  EXPECT_NE(r.out.find("port: port 1 (0x378) of 1"), std::string::npos) << r.out;
}

// --check with no option, on a made-up machine under d: its physical memory
// in d/mem if there is one (else none), the kernel's tables, devices, PCI
// cards and USB adapters in folders of d, port I/O refused. Its status and
// report.
std::pair<int, std::string> check_on(const scratch_dir& d) {
  host_paths paths;
  paths.mem = exists(d / "mem") ? d / "mem" : d / "no-mem";
  paths.parport = d / "parport";
  paths.dev = d / "dev";
  paths.pci = d / "pci";
  paths.usb = d / "usb";
  paths.port_io_allowed = [](uint16_t, std::string& why) { return why = "refused by the test", false; };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = check_port(host_options{}, paths, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return {status, out};
}

// The host's side, on a made-up machine: no firmware table, no port in the
// kernel's table, a PCI parallel card and a USB printer adapter, port I/O
// refused: each told, then no port to check.
TEST(e2e_check_host, tells_the_tables_the_cards_the_adapters_and_the_rights) {
  scratch_dir d;
  reset_port_state();
  std::filesystem::create_directories(d / "pci/0000:03:00.0");
  write_file(d / "pci/0000:03:00.0/class", "0x070101\n");
  write_file(d / "pci/0000:03:00.0/resource",
             "0x000000000000d010 0x000000000000d017 0x0000000000040101\n"
             "0x000000000000d000 0x000000000000d003 0x0000000000040101\n");
  std::filesystem::create_directories(d / "usb/lp0");
  std::filesystem::create_directories(d / "parport");
  const auto [status, out] = check_on(d);
  EXPECT_EQ(status, 1);
  // Why there is no port and what to do, once each among the findings:
  // not --ports, which direct I/O refused would not take.
  EXPECT_EQ(out, "firmware's table: cannot be read: there is no " + d / "no-mem" + "\n"
                 "kernel's table: no port: the kernel lists no printer port: load its driver (modprobe parport_pc; "
                 "for a card at an address it does not probe, modprobe parport_pc io=0xADDR)\n"
                 "PCI parallel card 0000:03:00.0: I/O 0xd010-0xd017 and 0xd000-0xd003; try --ports=0xd010,0,0,0\n"
                 "USB printer adapter lp0: the usblp driver sends it a stream of bytes to print; it cannot move "
                 "the lines one by one, as the unit's handshake needs\n"
                 "direct I/O: refused: refused by the test\n"
                 "backend: none: no printer port can be reached (the findings above say why and what to do)\n"
                 "verdict: fault: no printer port can be reached\n");
}

// A port of the kernel's table: its modes, and the ppdev device that opens
// but that the kernel will not let this process claim. The firmware's area
// holds a word that is no printer port's address: ignored, and said.
TEST(e2e_check_host, tells_the_kernels_modes_and_a_port_it_will_not_give) {
  scratch_dir d;
  reset_port_state();
  std::string memory(0x500, '\0');
  memory.replace(0x408, 4, "\x34\x12\x78\x03", 4);
  write_file(d / "mem", memory);
  std::filesystem::create_directories(d / "parport/parport0");
  write_file(d / "parport/parport0/base-addr", "888\t1912\n");
  write_file(d / "parport/parport0/modes", "PCSPP,TRISTATE,EPP\n");
  std::filesystem::create_directories(d / "dev");
  write_file(d / "dev/parport0", "");  // opens, but takes no ioctl
  const auto [status, out] = check_on(d);
  EXPECT_EQ(status, 1);
  const std::string held = d / "dev/parport0 is held by another driver (Inappropriate ioctl for device); unload the "
                               "printer driver (rmmod lp) and try again";
  EXPECT_EQ(out, "firmware's table: 0x0,0x378,0x0,0x0\n"
                 "firmware's table: 0x1234 is no printer port's address, ignored\n"
                 "kernel's table: parport0 at 0x378 (modes PCSPP,TRISTATE,EPP)\n"
                 "direct I/O: refused: refused by the test\n"
                 "ppdev: a device of the kernel's table opens\n"
                 "port: port 1 (0x378) of 1, from the kernel's table; backend ppdev\n"
                 "port: " + held + "\n"
                 "verdict: fault: " + held + "\n");
}

// Run as root for a user, --check tries port I/O on no address that no
// table lists: refused before any ioperm, as a transfer refuses it.
TEST(e2e_check_host, an_unlisted_port_under_an_elevation_tool_is_never_tried) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  scratch_dir d;
  reset_port_state();
  std::filesystem::create_directories(d / "parport");
  static int tried;
  tried = 0;
  host_paths paths;
  paths.mem = d / "no-mem";
  paths.parport = d / "parport";
  paths.pci = d / "pci";
  paths.usb = d / "usb";
  paths.port_io_allowed = [](uint16_t, std::string&) { return ++tried, true; };
  host_options o;
  o.use = backend_kind::direct;
  o.ports = {0x64, 0, 0, 0};
  o.ports_given = true;
  setenv("SUDO_UID", "65534", 1);
  testing::internal::CaptureStdout();
  const int status = check_port(o, paths, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(tried, 0);
  const std::string why = "--ports names 0x64, which no port table lists and no PCI parallel card holds: nelvo run "
                          "as root for a user (sudo, run0, pkexec, doas) opens only such a port (modprobe "
                          "parport_pc io=0x64 lists it, or run nelvo as root with SUDO_UID, SUDO_GID and SUDO_USER "
                          "unset)";
  EXPECT_TRUE(out.ends_with("direct I/O: not tried: " + why +
                            "\nrights: files are opened with the rights of nobody (uid 65534), for whom sudo ran "
                            "nelvo, not with root's"
                            "\nbackend: none: no printer port can be reached (the findings above say why and what "
                            "to do)\nverdict: fault: no printer port can be reached\n"))
      << out;
  // With no port named and no table listing one, port I/O is not tried on
  // the usual address either.
  o.ports = {0x378, 0, 0, 0};
  o.ports_given = false;
  testing::internal::CaptureStdout();
  check_port(o, paths, nullptr);
  const std::string unnamed = testing::internal::GetCapturedStdout();
  unsetenv("SUDO_UID");
  EXPECT_EQ(tried, 0);
  EXPECT_NE(unnamed.find("direct I/O: not tried: no table lists a port, and nelvo run as root for a user tries port "
                         "I/O on a listed port alone\n"),
            std::string::npos)
      << unnamed;
}

}  // namespace
}  // namespace nelvo::test

namespace nelvo::test {
namespace {

const char lines_head[] =
    "port: port 1 (0x378) of 1, from the emulated cable's own table; backend emulated\n"
    "pin line       written reads\n";
const char keys_row[] = "q or Esc ends; 0 to 7 turn data line D0 to D7 over\n";

// The rows of the 17 lines, with the data lines written as data and read
// back as read, and nAck as given; live: each row cleared to its end.
std::string view_of(uint8_t data, uint8_t read, const std::string& nack, bool live = false) {
  const std::string end = live ? "\x1b[K\n" : "\n";
  std::string rows = "  1 nStrobe    high    high" + end;
  for (int n = 0; n < 8; ++n) {
    const char* wrote = data >> n & 1 ? "high" : "low ";
    const char* reads = read >> n & 1 ? "high" : "low";
    std::string row = "  " + std::to_string(n + 2) + " D" + std::to_string(n) + "         " + wrote + "    " + reads;
    if ((data ^ read) >> n & 1)
      row += " D" + std::to_string(n) + " written " + (data >> n & 1 ? "1, reads 0: held low?" : "0, reads 1: held high?");
    rows += row + end;
  }
  for (const char* row : {" 14 nAutoFd    high    high", " 16 nInit      high    high", " 17 nSelectIn  high    high"})
    rows += row + end;
  rows += " 10 nAck               " + nack + end;
  for (const char* row : {" 11 Busy               high", " 12 PE                 high", " 13 Select             high",
                          " 15 nError             high"})
    rows += row + end;
  return live ? rows + keys_row : rows;
}

// Off a terminal, --lines shows the lines once, in the connector's two
// sides with their pins, and the port has seen nothing but the idle write.
TEST(e2e_check_lines, off_a_terminal_shows_the_lines_once) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--cable-stuck=nAck=0", "--trace=" + d / "trace", "--lines"}, "", d.path());
  EXPECT_EQ(r.out, lines_head + view_of(0, 0, "low") +
                       "one look, not live: standard input is no terminal (live needs one on standard input and "
                       "standard output); nothing was written to the port but its idle state\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(writes(read_file(d / "trace")), (std::vector<std::string>{"w 37a 04"}));
}

// On a terminal: live; each digit turns its own data line over, and back
// the second time, and the view changes at once; q ends it with status 0.
TEST(e2e_check_lines, on_a_terminal_each_key_turns_its_own_data_line_over_and_back) {
  scratch_dir d;
  std::vector<pty_step> steps;
  std::string expected = lines_head + view_of(0, 0, "high", true);
  std::vector<std::string> data_writes = {"w 37a 04"};
  std::string wait_for = "D7 over";
  for (int k = 0; k < 8; ++k) {
    const std::string key(1, char('0' + k)), row = " D" + key + "         ";
    steps.push_back({wait_for, key});
    steps.push_back({row + "high", key});
    wait_for = row + "low";
    const uint8_t bit = uint8_t(1 << k);
    expected += "\x1b[18A" + view_of(bit, bit, "high", true) + "\x1b[18A" + view_of(0, 0, "high", true);
    char written[16];
    std::snprintf(written, sizeof written, "w 378 %02x", bit);
    data_writes.push_back(written);
    data_writes.push_back("w 378 00");
  }
  steps.push_back({wait_for, ""});
  steps.push_back({"D7 over", "q"});
  run_result r = run_nelvo_pty({"--emulate=.", "--trace=" + d / "trace", "--lines"}, steps, d.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, crlf(expected));
  EXPECT_EQ(writes(read_file(d / "trace")), data_writes);
}

// A data line held low reads back other than written: marked at once. On
// the way out the data lines are put back as --lines found them.
TEST(e2e_check_lines, a_line_held_is_marked_and_the_data_lines_are_put_back) {
  scratch_dir d;
  run_result r = run_nelvo_pty({"--emulate=.", "--cable-stuck=D3=0", "--trace=" + d / "trace", "--lines"},
                               {{"D7 over", "3"}, {"held low?", "5"}, {" D5         high    high", "q"}}, d.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(crlf("\x1b[18A" + view_of(0x08, 0x00, "high", true))), std::string::npos) << r.out;
  EXPECT_EQ(writes(read_file(d / "trace")),
            (std::vector<std::string>{"w 37a 04", "w 378 08", "w 378 28", "w 378 00"}));
}

// A line the unit itself may pull (nAutoFd, nSelectIn: the PC only lets
// them go) read low is the unit's, or held: never marked as a line of the
// PC's held.
TEST(e2e_check_lines, a_line_the_unit_pulls_low_is_not_the_pcs_held) {
  scratch_dir d;
  for (const char* mode : {"--unit=old", "--unit=new"}) {
    run_result r = run_nelvo({"--emulate=.", "--unit-choices=other", mode, "--lines"}, "", d.path());
    EXPECT_NE(r.out.find(" 14 nAutoFd    high    low low: the unit may pull it so (the PC only lets it go), or it is held\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("held low?"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

// A signal that ends the view puts the data lines back too.
TEST(e2e_check_lines, a_signal_puts_the_data_lines_back) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    scratch_dir d;
    run_result r = run_nelvo_pty({"--emulate=.", "--trace=" + d / "trace", "--lines"},
                                 {{"D7 over", "5"}, {" D5         high    high", "", sig}}, d.path());
    EXPECT_EQ(r.signal, sig) << r.out;
    EXPECT_EQ(writes(read_file(d / "trace")), (std::vector<std::string>{"w 37a 04", "w 378 20", "w 378 00"})) << sig;
  }
}

// With no port, --lines says so and where to look.
TEST(e2e_check_lines, with_no_port_it_points_to_the_check) {
  scratch_dir d;
  run_result r = run_nelvo({"--emulate=.", "--ports=0,0,0,0", "--lines"}, "", d.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nelvo: --ports gives 0 as its first word, and a word of 0 ends the table: it lists no port; give "
                   "the port's address first (--ports=0x378,0,0,0)\n");
  EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace nelvo::test
