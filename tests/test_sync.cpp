// Finding the unit: handshakes, their budget, the link mode, the spinner,
// and the switch to receiving.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "console/host.h"
#include "fake_io.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/terminal.h"

namespace nelvo::test {
namespace {

// Runs the handshake, the check that a byte was taken, the wait for a unit and the spinner against
// simulated ports, and judges them by their result, the number of port reads and the exact
// register writes. The handshake tests run once for each row of modes. The link mode and the port
// addresses are globals, so what one call leaves there decides how the next one starts. Waits are
// measured in reads and not in time, which is why the counts can be exact.
struct mode_case {
  const char* name;
  unit_mode unit;
  char mode;
  uint8_t first, second;
};
// The second byte is the complement of the first, so all eight data lines change between the two
// writes. The mode has to be 0 or 1, as 1 - mode is taken for the other one.
const mode_case modes[] = {{"old", unit_mode::old_mode, 0, 0xAA, 0x55},
                           {"new", unit_mode::new_mode, 1, 0xA5, 0x5A}};

class handshake : public ::testing::TestWithParam<mode_case> {};

// Five reads mean one hit for each of the five waits and no miss. The control register ends at
// 0x04, the value the sequence began with.
TEST_P(handshake, a_unit_that_answers_at_once_is_found_in_five_reads) {
  const mode_case& m = GetParam();
  emulated_port p({m.unit});
  com_mode = m.mode;
  EXPECT_EQ(sync_header(), 0);
  EXPECT_EQ(p.reads(), 5);
  EXPECT_EQ(com_mode, m.mode);
  EXPECT_EQ(p.writes(), (std::vector<access>{{'w', 0x37a, 0x04},
                                                {'w', 0x378, m.first},
                                                {'w', 0x37a, 0x00},
                                                {'w', 0x37a, 0x04},
                                                {'w', 0x378, m.second},
                                                {'w', 0x37a, 0x00},
                                                {'w', 0x37a, 0x04}}));
}

TEST_P(handshake, the_five_waits_share_one_budget_of_8192_missed_reads) {
  const mode_case& m = GetParam();
  struct cas {
    long latency;
    int result;
  };
  // 4 * 2,047 is 8,188 misses, within the budget, and 8,193 reads with the five hits. 4 * 2,048 is
  // 8,192: the fifth wait spends the last of the budget after four hits, so 8,196 reads.
  for (cas c : {cas{2047, 0}, cas{2048, -1}}) {
    emulated_port p({m.unit, c.latency});
    com_mode = m.mode;
    EXPECT_EQ(sync_header(), c.result) << "latency " << c.latency;
    // Four waits miss `latency` reads each; the first passes at once.
    EXPECT_EQ(p.reads(), c.result == 0 ? 4 * c.latency + 5 : sync_reads + 4)
        << "latency " << c.latency;
  }
}

// The first wait passes in one read even with no unit, so only the second can tell that none is
// there, and it spends the whole budget. The data register ends at 0x00, and the turned mode makes
// repeated calls try both modes.
TEST_P(handshake, with_no_unit_each_attempt_fails_in_its_second_wait_and_switches_the_mode) {
  const mode_case& m = GetParam();
  emulated_port p({unit_mode::none});
  com_mode = m.mode;
  EXPECT_EQ(sync_header(), -1);
  EXPECT_EQ(com_mode, 1 - m.mode);
  EXPECT_EQ(p.reads(), 1 + sync_reads);
  EXPECT_EQ(p.writes(), (std::vector<access>{{'w', 0x37a, 0x04},
                                                {'w', 0x378, m.first},
                                                {'w', 0x37a, 0x00},
                                                {'w', 0x37a, 0x04},
                                                {'w', 0x378, 0x00}}));
}

// The rows' names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(sync, handshake, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit whose answer at each of the five waits shows after a given number
// of missed reads of the handshake line.
class slow_handshake : public logged_io {
 public:
  slow_handshake(bool new_mode, std::vector<long> misses) : new_(new_mode), misses_(misses) {}
  uint8_t read(uint16_t address) override { return logged('r', address, level_at(address)); }
  void write(uint16_t address, uint8_t value) override { logged('w', address, value); }

 private:
  // Answers one read and moves the script on. A miss shows the opposite of the awaited level; a
  // hit shows the level itself and starts the next wait at zero misses. With misses 1, 2 in old
  // mode the line reads 1, 0 for the first wait and 0, 0, 1 for the second. Reads of another
  // register count for nothing.
  uint8_t level_at(uint16_t address) {
    // Old mode: select-in (control bit 3) reads 0, 1, 0, 1, 0 as the answers;
    // new mode: error (status bit 3) reads 1, 0, 1, 0, 1.
    bool answer_here = address == (new_ ? 0x379 : 0x37a);
    bool level = (wait_ % 2 == 1) != new_;
    // The bound comes first: after the fifth hit wait_ is 5, past the end of misses_, and each
    // later read is a miss.
    bool shown = wait_ < 5 && missed_ == misses_[wait_];
    if (!answer_here) return 0x7F;
    if (shown) {
      ++wait_;
      missed_ = 0;
    } else {
      ++missed_;
      level = !level;
    }
    // Both base values have bit 3 clear, so the level alone sets it: 0x77 or 0x7F in new mode,
    // 0xC4 or 0xCC in old.
    return uint8_t((new_ ? 0x77 : 0xC4) | (level ? 0x08 : 0));
  }

  bool new_;
  std::vector<long> misses_;
  int wait_ = 0;
  long missed_ = 0;
};

// One budget of 8,192 missed reads for the five waits together: 8,191
// passes, wherever they fall, and 8,192 fails.
TEST_P(handshake, the_budget_of_an_attempt_ends_at_exactly_8192_missed_reads) {
  const mode_case& m = GetParam();
  struct cas {
    std::vector<long> misses;
    int result;
  };
  const cas cases[] = {
      {{8191, 0, 0, 0, 0}, 0},       {{8192, 0, 0, 0, 0}, -1},
      {{0, 2000, 2000, 2000, 2191}, 0}, {{0, 2000, 2000, 2000, 2192}, -1},
      {{0, 0, 0, 0, 8191}, 0},       {{1, 2, 3, 4, 8182}, -1},
  };
  for (const cas& c : cases) {
    slow_handshake unit(m.mode == 1, c.misses);
    start_on_port(0x378);
    com_mode = m.mode;
    long total = 0;
    for (long n : c.misses) total += n;
    EXPECT_EQ(sync_header(), c.result) << total;
    EXPECT_EQ(unit.reads(), c.result == 0 ? total + 5 : sync_reads + [&] {
      // The hits before the wait that ran out.
      long spent = 0;
      int hits = 0;
      for (long n : c.misses) {
        if (spent + n >= sync_reads) break;
        spent += n;
        ++hits;
      }
      return hits;
    }()) << total;
  }
}

TEST(sync_com_mode, follows_each_attempt) {
  struct cas {
    const char* name;
    unit_mode unit;
    std::vector<int> results;
    std::vector<char> modes;
  };
  const cas cases[] = {
      {"none", unit_mode::none, {-1, -1, -1, -1}, {1, 0, 1, 0}},
      {"old", unit_mode::old_mode, {0, 0, 0}, {0, 0, 0}},
      {"new", unit_mode::new_mode, {-1, 0, 0}, {1, 1, 1}},
  };
  for (const cas& c : cases) {
    emulated_port p({c.unit});
    for (size_t i = 0; i < c.results.size(); ++i) {
      EXPECT_EQ(sync_header(), c.results[i]) << c.name << " attempt " << i;
      EXPECT_EQ(com_mode, c.modes[i]) << c.name << " attempt " << i;
    }
  }
}

// Each operation's wait goes on with the spinner where the one before left
// it: a unit in new mode, each operation begun in old mode.
TEST(sync_connect_wait, the_spinner_of_a_later_operation_goes_on_where_the_last_stopped) {
  emulated_port p({unit_mode::new_mode});
  testing::internal::CaptureStdout();
  for (int operation = 0; operation < 3; ++operation) {
    com_mode = 0;
    connect_wait(false);
    EXPECT_EQ(com_mode, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "/\b-\b|\b");
}

TEST(sync_flip_action, the_spinner_has_five_places_and_goes_on_across_operations) {
  reset_sync_state();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 11; ++i) flip_action();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "/\b-\b|\b\\\b|\b/\b-\b|\b\\\b|\b/\b");
}

TEST(sync_check_sync, old_mode_goes_on_when_strobe_and_auto_feed_agree) {
  struct cas {
    uint8_t control;
    int result;
    long reads;
  };
  // Control bits 0 and 1 as read; status reads busy at rest.
  for (cas c : {cas{0xC7, 0, 2}, cas{0xC4, 0, 3}, cas{0xC5, -1, 2 * sync_reads},
                cas{0xC6, -1, 2 * sync_reads}}) {
    scripted_io s;
    s.answer = [&](uint16_t a, long) { return uint8_t(a == 0x37a ? c.control : 0x7F); };
    port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
    com_mode = 0;
    EXPECT_EQ(check_sync(), c.result) << std::hex << int(c.control);
    EXPECT_EQ(s.reads(), c.reads) << std::hex << int(c.control);
    EXPECT_EQ(s.writes().empty(), c.result != 0);
  }
}

TEST(sync_check_sync, new_mode_goes_on_when_strobe_and_select_differ) {
  struct cas {
    uint8_t control, status;
    int result;
  };
  for (cas c : {cas{0xC5, 0x6F, 0}, cas{0xC4, 0x7F, 0}, cas{0xC5, 0x7F, -1}, cas{0xC4, 0x6F, -1}}) {
    scripted_io s;
    s.answer = [&](uint16_t a, long) { return a == 0x37a ? c.control : c.status; };
    port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
    com_mode = 1;
    EXPECT_EQ(check_sync(), c.result);
    if (c.result == 0)
      EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x00}}));
    else
      EXPECT_EQ(s.reads(), 2 * sync_reads);
  }
}

TEST(sync_check_sync, its_waits_end_at_exactly_8192) {
  struct cas {
    const char* what;
    long outer_misses, inner_misses;
    int result;
  };
  const cas cases[] = {
      {"the last byte taken at the 8,192nd pass", 8191, 0, 0},
      {"not taken in 8,192 passes", 8192, 0, -1},
      {"busy at rest at the 8,192nd read", 0, 8191, 0},
      {"busy not at rest in 8,192 reads", 0, 8192, -1},
  };
  for (const cas& c : cases) {
    scripted_io s;
    // New mode: control 0xC4 (strobe 0) with select 0 (status 0x6F) is no
    // answer yet; select 1 (0x7F) is. Busy: status bit 7 reads 1 until the
    // inner misses are spent.
    s.answer = [&](uint16_t a, long n) {
      if (a == 0x37a) return uint8_t(0xC4);
      if (n < c.outer_misses) return uint8_t(0x6F);
      return uint8_t(n < c.outer_misses + 1 + c.inner_misses ? 0xFF : 0x7F);
    };
    port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
    com_mode = 1;
    EXPECT_EQ(check_sync(), c.result) << c.what;
  }
}

TEST(sync_check_sync, a_busy_line_that_never_rests_fails_after_8192_status_reads) {
  scripted_io s;
  s.answer = [](uint16_t a, long) { return uint8_t(a == 0x37a ? 0xC7 : 0xFF); };
  port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
  com_mode = 0;
  EXPECT_EQ(check_sync(), -1);
  EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x00}}));
  EXPECT_EQ(s.reads(), 1 + sync_reads);
}

// The rest after a failed attempt: twelve times the attempt's time, never
// less than a tenth of a second nor more than half a second, and what an
// emulated attempt's accesses would take on a real port owed besides.
TEST(sync_pace, the_rest_follows_the_attempt_within_its_bounds) {
  struct cas {
    double took, owed, rest;
  };
  for (cas c : {cas{0, 0, 0.1}, cas{0.001, 0, 0.1}, cas{0.01, 0, 0.12}, cas{0.04, 0, 0.48}, cas{0.05, 0, 0.5},
                cas{1, 0, 0.5}, cas{0.0082, 0.0082, 0.1082}, cas{0.02, 0.02, 0.26}, cas{0.1, 0.1, 0.6}})
    EXPECT_NEAR(attempt_rest(c.took, c.owed), c.rest, 1e-9) << c.took << " " << c.owed;
}

// On a terminal the rest ends at a key; a code already read ahead (the
// second of a cursor key) is a key waiting: the rest does not begin.
TEST(sync_pace, a_code_read_ahead_ends_the_rest_at_once) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int input = dup(0);
  dup2(slave, 0);
  reset_console_input();
  console_open();
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  ASSERT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 0);  // the cursor key's first code; its scan code is read ahead
  const auto began = std::chrono::steady_clock::now();
  rest_until_key(5.0);
  const double rested = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LT(rested, 2.5);  // not the five seconds
  EXPECT_EQ(read_key(), 72);
  dup2(input, 0);
  close(input);
  close(slave);
  close(master);
  reset_console_input();
  console_open();  // as it was: no terminal
}

}  // namespace
}  // namespace nelvo::test
