// Finding the unit: handshakes, their budget, the link mode, the spinner,
// and the switch to receiving.
#include <gtest/gtest.h>

#include "fake_io.h"
#include "link/out32kx.h"
#include "link/sync.h"

namespace nelvo::test {
namespace {

long reads(const std::vector<access>& log) {
  long n = 0;
  for (const auto& a : log) n += a.kind == 'r';
  return n;
}

std::vector<access> writes(const std::vector<access>& log) {
  std::vector<access> w;
  for (const auto& a : log)
    if (a.kind == 'w') w.push_back(a);
  return w;
}

struct mode_case {
  const char* name;
  unit_mode unit;
  char mode;
  uint8_t first, second;
};
const mode_case modes[] = {{"old", unit_mode::old_mode, 0, 0xAA, 0x55},
                           {"new", unit_mode::new_mode, 1, 0xA5, 0x5A}};

class handshake : public ::testing::TestWithParam<mode_case> {};

TEST_P(handshake, a_unit_that_answers_at_once_is_found_in_five_reads) {
  const mode_case& m = GetParam();
  emulated_port p({m.unit});
  com_mode = m.mode;
  EXPECT_EQ(sync_header(), 0);
  EXPECT_EQ(reads(p.log), 5);
  EXPECT_EQ(com_mode, m.mode);
  EXPECT_EQ(writes(p.log), (std::vector<access>{{'w', 0x37a, 0x04},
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
  for (cas c : {cas{2047, 0}, cas{2048, -1}}) {
    emulated_port p({m.unit, c.latency});
    com_mode = m.mode;
    EXPECT_EQ(sync_header(), c.result) << "latency " << c.latency;
    // Four waits miss `latency` reads each; the first passes at once.
    EXPECT_EQ(reads(p.log), c.result == 0 ? 4 * c.latency + 5 : sync_budget + 4)
        << "latency " << c.latency;
  }
}

TEST_P(handshake, with_no_unit_each_attempt_fails_in_its_second_wait_and_switches_the_mode) {
  const mode_case& m = GetParam();
  emulated_port p({unit_mode::none});
  com_mode = m.mode;
  EXPECT_EQ(sync_header(), -1);
  EXPECT_EQ(com_mode, 1 - m.mode);
  EXPECT_EQ(reads(p.log), 1 + sync_budget);
  EXPECT_EQ(writes(p.log), (std::vector<access>{{'w', 0x37a, 0x04},
                                                {'w', 0x378, m.first},
                                                {'w', 0x37a, 0x00},
                                                {'w', 0x37a, 0x04},
                                                {'w', 0x378, 0x00}}));
}

INSTANTIATE_TEST_SUITE_P(sync, handshake, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(com_mode_, follows_each_attempt) {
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

TEST(flip_action_, the_spinner_has_five_places_and_goes_on_across_operations) {
  reset_sync_state();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 11; ++i) flip_action();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "/\b-\b|\b\\\b|\b/\b-\b|\b\\\b|\b/\b");
}

TEST(check_sync_, old_mode_goes_on_when_strobe_and_auto_feed_agree) {
  struct cas {
    uint8_t control;
    int result;
    long reads;
  };
  // Control bits 0 and 1 as read; status reads busy at rest.
  for (cas c : {cas{0xC7, 0, 2}, cas{0xC4, 0, 3}, cas{0xC5, -1, 2 * sync_budget},
                cas{0xC6, -1, 2 * sync_budget}}) {
    scripted_io s;
    s.answer = [&](uint16_t a, long) { return uint8_t(a == 0x37a ? c.control : 0x7F); };
    io = &s;
    port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
    com_mode = 0;
    EXPECT_EQ(check_sync(), c.result) << std::hex << int(c.control);
    EXPECT_EQ(s.reads(), c.reads) << std::hex << int(c.control);
    EXPECT_EQ(s.writes().empty(), c.result != 0);
  }
  io = nullptr;
}

TEST(check_sync_, new_mode_goes_on_when_strobe_and_select_differ) {
  struct cas {
    uint8_t control, status;
    int result;
  };
  for (cas c : {cas{0xC5, 0x6F, 0}, cas{0xC4, 0x7F, 0}, cas{0xC5, 0x7F, -1}, cas{0xC4, 0x6F, -1}}) {
    scripted_io s;
    s.answer = [&](uint16_t a, long) { return a == 0x37a ? c.control : c.status; };
    io = &s;
    port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
    com_mode = 1;
    EXPECT_EQ(check_sync(), c.result);
    if (c.result == 0)
      EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x00}}));
    else
      EXPECT_EQ(s.reads(), 2 * sync_budget);
  }
  io = nullptr;
}

TEST(check_sync_, a_busy_line_that_never_rests_fails_after_8192_status_reads) {
  scripted_io s;
  s.answer = [](uint16_t a, long) { return uint8_t(a == 0x37a ? 0xC7 : 0xFF); };
  io = &s;
  port_adr = 0x378, port_adr1 = 0x379, port_adr2 = 0x37a;
  com_mode = 0;
  EXPECT_EQ(check_sync(), -1);
  EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x00}}));
  EXPECT_EQ(s.reads(), 1 + sync_budget);
  io = nullptr;
}

}  // namespace
}  // namespace nelvo::test
