// Sending and receiving bytes: control values, budgets, nibbles.
#include <gtest/gtest.h>

#include <set>

#include "fake_io.h"
#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"

namespace nelvo::test {
namespace {

std::vector<uint8_t> control_values(const emulated_port& p) {
  std::vector<uint8_t> v;
  for (const auto& a : p.writes_to(0x37a)) v.push_back(a.value);
  return v;
}

class both_modes : public ::testing::TestWithParam<unit_mode> {};

TEST_P(both_modes, three_calls_continue_one_alternation_of_the_strobe) {
  emulated_port p({GetParam()});
  char mode = GetParam() == unit_mode::new_mode;
  com_mode = mode;
  ASSERT_EQ(sync_header(), 0);
  p.log.clear();
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(out32kx(bytes, 5, port_adr2, mode), 0);
  EXPECT_EQ(out32kx(bytes, 4, port_adr2, mode), 0);
  EXPECT_EQ(out32kx(bytes, 1, port_adr2, mode), 0);
  EXPECT_EQ(control_values(p), (std::vector<uint8_t>{0x05, 0x04, 0x05, 0x04, 0x05, 0x04, 0x05,
                                                     0x04, 0x05, 0x04}));
  EXPECT_EQ(p.bytes_taken(), std::string("\1\2\3\4\5\1\2\3\4\1", 10));
}

TEST_P(both_modes, data_write_and_strobe_write_stand_back_to_back) {
  emulated_port p({GetParam()});
  com_mode = GetParam() == unit_mode::new_mode;
  ASSERT_EQ(sync_header(), 0);
  p.log.clear();
  const uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
  ASSERT_EQ(out32kx(bytes, 3, port_adr2, com_mode), 0);
  int data_writes = 0;
  for (size_t i = 0; i < p.log.size(); ++i) {
    if (p.log[i].kind == 'w' && p.log[i].address == 0x378) {
      ++data_writes;
      ASSERT_LT(i + 1, p.log.size());
      EXPECT_EQ(p.log[i + 1].kind, 'w');
      EXPECT_EQ(p.log[i + 1].address, 0x37a);
    }
  }
  EXPECT_EQ(data_writes, 3);
}

TEST_P(both_modes, a_timeout_on_byte_k_returns_count_minus_k_plus_one) {
  // The unit answers 3 bytes: the 4th is written and never taken, so the
  // wait before the 5th runs out.
  emulated_port p({GetParam(), 0, 0, 3});
  com_mode = GetParam() == unit_mode::new_mode;
  ASSERT_EQ(sync_header(), 0);
  uint8_t bytes[10] = {};
  p.log.clear();
  EXPECT_EQ(out32kx(bytes, 10, port_adr2, com_mode), 10 - 5 + 1);
  // After the failure the data register still holds byte 4 and control
  // the strobe of byte 4.
  EXPECT_EQ(control_values(p).size(), 4u);
  EXPECT_EQ(p.log.back().kind, 'r');
  long misses = 0;
  for (auto it = p.log.rbegin(); it != p.log.rend() && it->kind == 'r'; ++it) ++misses;
  EXPECT_EQ(misses, reads_per_byte);
}

TEST_P(both_modes, received_bytes_come_as_two_nibbles) {
  emulated_port p({GetParam()});
  com_mode = GetParam() == unit_mode::new_mode;
  p.link.turn_after = 1;  // the unit sends once it has the request byte
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  p.link.to_pc = all;
  ASSERT_EQ(sync_header(), 0);
  ASSERT_EQ(out_data('R'), 0);
  ASSERT_EQ(check_sync(), 0);
  uint8_t got[256];
  ASSERT_EQ(in32k(got, 256, port_adr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 256), all);
  EXPECT_EQ(p.log.back(), (access{'w', 0x378, 0x80}));
}

INSTANTIATE_TEST_SUITE_P(link, both_modes,
                         ::testing::Values(unit_mode::old_mode, unit_mode::new_mode),
                         [](const auto& info) {
                           return info.param == unit_mode::old_mode ? "old" : "new";
                         });

TEST(link_out32kx, a_unit_that_never_answers_costs_one_budget_and_the_whole_count) {
  scripted_io s;
  s.answer = [](uint16_t a, long) { return uint8_t(a == 0x37a ? 0xC5 : 0x7F); };
  // Strobe state 1 read back, answer line never at 1 in old mode... it
  // reads 0 here: control 0xC5 has auto-feed bit 0.
  EXPECT_EQ(out32kx(buffer, 32768, 0x37a, 0), 32768);
  EXPECT_EQ(s.reads(), 1 + reads_per_byte);
  EXPECT_TRUE(s.writes().empty());
}

TEST(link_out32kx, any_nonzero_mode_is_new_mode) {
  scripted_io s;
  // Select high and strobe state 0: new mode may send, old mode would look
  // at control bit 1.
  s.answer = [](uint16_t a, long) { return uint8_t(a == 0x37a ? 0xC6 : 0x7F); };
  buffer[0] = 0x42;
  EXPECT_EQ(out32kx(buffer, 1, 0x37a, 7), 0);
  EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x42}, {'w', 0x37a, 0x05}}));
}

TEST(link_out_data, leaves_its_byte_in_buffer_byte_0_either_way) {
  scripted_io s;
  s.answer = [](uint16_t, long) { return uint8_t(0xC2); };  // auto-feed never 0: no answer
  port_adr2 = 0x37a;
  com_mode = 0;
  EXPECT_EQ(out_data(0x99), 1);
  EXPECT_EQ(buffer[0], 0x99);
}

TEST(link_in32k, status_bits_outside_the_nibble_lines_never_reach_a_byte) {
  struct cas {
    uint8_t low_read, high_read, byte;
  };
  for (cas c : {cas{0x87, 0x07, 0x00}, cas{0xFF, 0x7F, 0xFF}, cas{0x8F, 0x47, 0x81}}) {
    scripted_io s;
    // The high nibble shows once the PC has taken the low one (data 0x00).
    s.answer = [&](uint16_t, long) { return s.last_written == 0x00 ? c.high_read : c.low_read; };
    uint8_t got = 0x55;
    EXPECT_EQ(in32k(&got, 1, 0x378), 0);
    EXPECT_EQ(got, c.byte) << std::hex << int(c.low_read) << " " << int(c.high_read);
  }
}

TEST(link_in32k, the_two_waits_of_a_byte_share_one_budget) {
  const long left = 100;
  scripted_io s;
  // Busy shows after all but `left` reads of the budget, and never goes back.
  s.answer = [](uint16_t, long n) { return uint8_t(n >= reads_per_byte - left ? 0x87 : 0x07); };
  uint8_t got[3];
  EXPECT_EQ(in32k(got, 3, 0x378), 3);
  // Reads: the first wait's misses and its hit, the nibble read, then
  // `left` misses of the second wait.
  EXPECT_EQ(s.reads(), (reads_per_byte - left) + 1 + 1 + left);
  EXPECT_EQ(s.log.back().kind, 'r');
  EXPECT_EQ(s.writes().back(), (access{'w', 0x378, 0x00}));
}

// The budgets at their edges: the last miss that still passes, the first
// that fails.
TEST(link_out32kx, a_byte_may_miss_1310719_reads_and_not_1310720) {
  for (long misses : {reads_per_byte - 1, reads_per_byte}) {
    scripted_io s;
    // Strobe state 0 read first; auto-feed then reads 1 (not taken) for
    // `misses` reads, 0 (taken) after.
    s.answer = [&](uint16_t a, long n) {
      return uint8_t(a != 0x37a ? 0x7F : n == 0 || n > misses ? 0xC4 : 0xC6);
    };
    EXPECT_EQ(out32kx(buffer, 1, 0x37a, 0), misses < reads_per_byte ? 0 : 1) << misses;
    EXPECT_EQ(s.reads(), 1 + misses + (misses < reads_per_byte)) << misses;
  }
}

TEST(link_in32k, the_two_waits_of_a_byte_may_miss_1310719_reads_together_and_not_1310720) {
  const long first = 1000;
  for (long second : {reads_per_byte - 1 - first, reads_per_byte - first}) {
    scripted_io s;
    // Busy low after `first` misses; back high after `second` more misses
    // of the second wait (the nibble read between them counts for none).
    s.answer = [&](uint16_t, long n) {
      if (n < first) return uint8_t(0x07);
      if (n <= first + 1 + second) return uint8_t(0x87);
      return uint8_t(0x07);
    };
    uint8_t got;
    EXPECT_EQ(in32k(&got, 1, 0x378), first + second < reads_per_byte ? 0 : 1) << second;
  }
}

TEST(link_in32k, a_receive_cut_short_returns_the_bytes_not_received) {
  // Busy moves for the first two bytes; then it stops at either wait of
  // the third.
  for (long busy_moves : {4, 5}) {
    scripted_io s;
    long moved = 0;
    bool low = false;  // busy read low (status bit 7 set) last
    s.answer = [&](uint16_t, long) {
      bool want_low = s.last_written == 0x80;
      if (want_low != low && moved < busy_moves) {
        low = want_low;
        ++moved;
      }
      return uint8_t(low ? 0x87 : 0x07);
    };
    uint8_t got[5];
    EXPECT_EQ(in32k(got, 5, 0x378), 3) << busy_moves;
  }
}

// The wait for the last byte's answer counts among the answers of a file:
// one that comes after 100 missed reads is the slowest.
TEST(link_out_taken, keeps_how_late_the_answer_came) {
  scripted_io s;
  // The strobe state 1 (control 0x05): in old mode the answer is auto-feed
  // at 1, shown at the 101st read of the wait.
  s.answer = [](uint16_t address, long n) { return uint8_t(address == 0x37a && n > 100 ? 0x07 : 0x05); };
  slowest_answer = 7;
  EXPECT_EQ(out_taken(0x37a, 0), 0);
  EXPECT_EQ(slowest_answer, 100);
}

// A harness that checks where the program receives into is told of every
// receive before it is made.
TEST(link_in32k, tells_the_receive_watch_of_each_receive) {
  static std::vector<std::pair<const uint8_t*, int>> told;
  told.clear();
  receive_watch = [](const uint8_t* destination, int count) { told.push_back({destination, count}); };
  scripted_io s;
  s.answer = [](uint16_t, long) { return uint8_t(0x7F); };
  uint8_t got[15];
  in32k(got, 15, 0x378);
  receive_watch = nullptr;
  EXPECT_EQ(told, (std::vector<std::pair<const uint8_t*, int>>{{got, 15}}));
}

TEST(link_in32k, a_unit_that_never_sends_leaves_ready_on_the_data_lines) {
  scripted_io s;
  s.answer = [](uint16_t, long) { return uint8_t(0x7F); };
  uint8_t got[15];
  EXPECT_EQ(in32k(got, 15, 0x378), 15);
  EXPECT_EQ(s.writes(), (std::vector<access>{{'w', 0x378, 0x80}}));
  EXPECT_EQ(s.reads(), reads_per_byte);
}

// The unit's lines through the cable, register by register, on port 0x378.
constexpr uint16_t data_reg = 0x378, status_reg = 0x379, control_reg = 0x37a;

// The old-mode handshake, a read after each move so that the unit's answer
// shows, as the PC's waits do.
void find_old_mode_unit(cable& c) {
  for (uint8_t pattern : {0xAA, 0x55}) {
    c.write(data_reg, pattern);
    c.write(control_reg, 0x00);
    c.read(control_reg);
    c.write(control_reg, 0x04);
    c.read(control_reg);
  }
}

TEST(link_unit_lines, the_byte_0x81_shows_as_0x88_then_0x40) {
  memory_link link;
  link.turn_after = 0;
  link.to_pc = "\x81";
  cable c({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode}, &link);
  find_old_mode_unit(c);  // then have it send
  c.write(control_reg, 0x05);  // a byte, taken as its answer shows: the unit turns to sending
  c.read(control_reg);
  c.write(data_reg, 0x00);
  c.write(data_reg, 0x80);
  EXPECT_EQ(c.read(status_reg), 0x88 | 0x07);  // busy low (bit 7 set), low nibble 1
  c.write(data_reg, 0x00);
  EXPECT_EQ(c.read(status_reg), 0x40 | 0x07);  // busy high, high nibble 8
}

// A PC that moves before the unit's answer has shown loses the unit: it
// says which move, and answers nothing more until the next handshake.
TEST(link_unit_lines, a_move_before_the_answer_shows_is_a_violation) {
  static std::string said;
  said.clear();
  set_violation_reporter([](const char* what, unsigned long long access) {
    said = std::string(what) + " at " + std::to_string(access);
  });
  struct cas {
    const char* name;
    void (*after_strobe)(cable&);
    const char* said;
  };
  const cas cases[] = {
      {"data", [](cable& c) { c.write(data_reg, 0x42); }, "the data lines changed before the unit's answer showed at 12"},
      {"strobe", [](cable& c) { c.write(control_reg, 0x04); }, "the strobe changed before the unit's answer showed at 12"},
      {"pulse", [](cable& c) { c.write(control_reg, 0x01); }, "a handshake pulse moved before the unit's answer showed at 12"},
  };
  // The answer on its way (5 reads), or on the lines at once but not yet
  // read: a PC that has not read it has not seen it. An answer on its way
  // never shows; one at once had taken its byte.
  for (long latency : {5L, 0L}) {
    for (const cas& c : cases) {
      said.clear();
      memory_link link;
      cable wire({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode, 0, latency}, &link);
      find_old_mode_unit(wire);
      wire.write(data_reg, 0x41);
      wire.write(control_reg, 0x05);
      c.after_strobe(wire);
      EXPECT_EQ(said, c.said) << c.name << " " << latency;
      const std::string taken = latency ? "" : "A";
      uint8_t control = 0;
      for (int i = 0; i < 10; ++i) control = wire.read(control_reg);
      if (latency) {
        EXPECT_EQ(control & 0x02, 0) << c.name;  // auto-feed never pulled low: no answer ever
      }
      EXPECT_EQ(link.from_pc, taken) << c.name;
      // Stalled: a byte strobed in good order is not answered either, until
      // a new handshake finds the unit again.
      wire.write(data_reg, 0x43);
      wire.write(control_reg, (control & 0x01) ? 0x04 : 0x05);
      for (int i = 0; i < 10; ++i) control = wire.read(control_reg);
      EXPECT_EQ(link.from_pc, taken) << c.name;
      int connections = link.connections;
      find_old_mode_unit(wire);
      EXPECT_EQ(link.connections, connections + 1) << c.name;
    }
  }
  set_violation_reporter(nullptr);
}

// A PC that gives up a wait once its whole budget of reads is spent does
// what it must: the unit loses sync all the same, and calls it no
// violation. One read short of the budget, the same move is a violation.
// A budget counts only the reads that missed: the handshake's spans the
// attempt from its idle write, the reads that met its waits not charged;
// a byte's, the wait for its answer, after the read of the strobe state a
// new send call makes first.
TEST(link_unit_lines, a_pc_that_gives_up_at_its_budget_is_no_violator) {
  static int said;
  set_violation_reporter([](const char*, unsigned long long) { ++said; });
  // The attempt gives up in wait `met` + 1, after `met` waits met (the
  // first, at rest, at its first read): each answer shows `latency` reads
  // late, so that the waits before the last one end within the budget.
  struct attempt {
    int met;
    long latency;
  };
  for (attempt a : {attempt{1, 9000}, attempt{2, 5000}, attempt{3, 3000}, attempt{4, 2400}}) {
    for (long missed : {sync_budget - 1, sync_budget}) {
      said = 0;
      memory_link link;
      cable wire({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode, a.latency, 0}, &link);
      wire.write(control_reg, 0x04);
      // The five waits: at rest (bit 3 at 0), the answer (1), at rest, ...
      long spent = 0;
      int met = 0;
      for (int wait = 0; wait < 5 && spent < missed; ++wait) {
        if (wait == 1 || wait == 3) {
          wire.write(data_reg, wait == 1 ? 0xAA : 0x55);
          wire.write(control_reg, 0x00);
        } else if (wait > 0) {
          wire.write(control_reg, 0x04);
        }
        const uint8_t want = wait % 2 ? 0x08 : 0x00;
        while (spent < missed && (wire.read(control_reg) & 0x08) != want) ++spent;
        if (spent < missed) ++met;
      }
      ASSERT_EQ(met, a.met) << a.latency;
      wire.write(control_reg, 0x04);  // gives up: the failure's writes
      wire.write(data_reg, 0x00);
      EXPECT_EQ(said, missed < sync_budget ? 1 : 0) << a.met << " waits met, " << missed << " missed";
    }
  }
  // A byte in a send call of its own, and one after which a new call reads
  // the strobe state first.
  for (bool ends_a_call : {false, true}) {
    for (long missed : {byte_budget - 1, byte_budget}) {
      said = 0;
      memory_link link;
      link.ends_calls = ends_a_call;
      cable wire({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode, 0, 10 * byte_budget}, &link);
      find_old_mode_unit(wire);
      wire.write(data_reg, 0x41);
      wire.write(control_reg, 0x05);  // the strobe: the answer on its way
      if (ends_a_call) wire.read(control_reg);  // the next call's strobe state
      for (long i = 0; i < missed; ++i) wire.read(control_reg);
      wire.write(data_reg, 0x42);  // gives up: the next byte's data
      EXPECT_EQ(said, missed < byte_budget ? 1 : 0) << missed << (ends_a_call ? " (a call ends)" : "");
    }
  }
  // A byte to the PC: its two waits share the budget. Each nibble shows
  // `latency` reads late: the first wait misses that many, the second gives
  // up after the rest of the budget, or one read before.
  const long latency = byte_budget / 2 + 1;
  for (long spent : {byte_budget - latency - 1, byte_budget - latency}) {
    said = 0;
    memory_link link;
    link.turn_after = 0;
    link.to_pc = "\x81";
    cable wire({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode, 0, latency}, &link);
    find_old_mode_unit(wire);
    wire.write(control_reg, 0x05);  // a byte, after which the unit sends
    while (!(wire.read(control_reg) & 0x02)) {
    }
    wire.write(data_reg, 0x00);  // at rest
    wire.write(data_reg, 0x80);  // ready: the low nibble on its way
    long missed = 0;
    while (!(wire.read(status_reg) & 0x80)) ++missed;
    ASSERT_EQ(missed, latency);
    wire.read(status_reg);       // the low nibble
    wire.write(data_reg, 0x00);  // taken: the high nibble on its way
    for (long i = 0; i < spent; ++i) wire.read(status_reg);
    wire.write(data_reg, 0x80);  // gives up
    EXPECT_EQ(said, missed + spent < byte_budget ? 1 : 0) << spent;
  }
  set_violation_reporter(nullptr);
}

// The choices left to a unit, made the other way: lines low at rest
// before the first exchange (each mode's handshake line at its rest),
// status bits 0-2 anew at each write; what a PC never does silences it for
// the rest of the run, where the default unit recovers at the next
// handshake.
// An old-mode handshake that reads on until each answer shows, as the PC's
// waits do (the other choices draw latencies).
void find_old_mode_unit_patiently(cable& c) {
  for (uint8_t pattern : {0xAA, 0x55}) {
    c.write(data_reg, pattern);
    c.write(control_reg, 0x00);
    for (int reads = 0; !(c.read(control_reg) & 0x08) && reads < sync_budget; ++reads) {
    }
    c.write(control_reg, 0x04);
    for (int reads = 0; (c.read(control_reg) & 0x08) && reads < sync_budget; ++reads) {
    }
  }
}

TEST(link_unit_lines, the_other_choices_rest_low_float_and_take_no_second_chance) {
  unit_options other{unit_mode::old_mode};
  other.other_choices = true;
  {
    memory_link link;
    cable wire({0x378, 0, 0, 0}, 0x378, other, &link);
    EXPECT_EQ(wire.read(status_reg) & 0xF8, 0x80);    // nError, Select, PE, nAck low; busy low (bit 7 set)
    EXPECT_EQ(wire.read(control_reg) & 0x0A, 0x02);  // nAutoFd pulled low, nSelectIn (its handshake line) let go
    std::set<int> noise;
    for (int i = 0; i < 64; ++i) {
      wire.write(data_reg, uint8_t(i));
      noise.insert(wire.read(status_reg) & 0x07);
    }
    EXPECT_GT(noise.size(), 4u);
    unit_options new_unit = other;
    new_unit.mode = unit_mode::new_mode;
    cable second({0x378, 0, 0, 0}, 0x378, new_unit, &link);
    EXPECT_EQ(second.read(status_reg) & 0xF8, 0x88);    // nError high at rest: new mode's handshake line
    EXPECT_EQ(second.read(control_reg) & 0x0A, 0x0A);  // the old mode's lines pulled low
  }
  static int said;
  set_violation_reporter([](const char*, unsigned long long) { ++said; });
  struct cas {
    const char* name;
    void (*move)(cable&);
  };
  const cas cases[] = {
      {"nAutoFd held low by the PC", [](cable& c) { c.write(control_reg, 0x06); }},
      {"a pulse before the exchange's first byte", [](cable& c) { find_old_mode_unit_patiently(c); }},
  };
  for (const cas& c : cases) {
    for (bool other_choices : {false, true}) {
      said = 0;
      memory_link link;
      unit_options o{unit_mode::old_mode};
      o.other_choices = other_choices;
      cable wire({0x378, 0, 0, 0}, 0x378, o, &link);
      find_old_mode_unit_patiently(wire);
      ASSERT_EQ(link.connections, 1);
      c.move(wire);
      EXPECT_EQ(said, other_choices ? 1 : 0) << c.name;
      // The next handshake: the default unit answers it; the other, silent
      // for the run, does not.
      wire.write(control_reg, 0x04);
      find_old_mode_unit_patiently(wire);
      EXPECT_EQ(link.connections, other_choices ? 1 : c.name[0] == 'a' ? 3 : 2) << c.name;
    }
  }
  set_violation_reporter(nullptr);
}

// With the direction bit (control 0x20) the data lines are the port's
// inputs: a byte the PC writes then never reaches the unit, which takes
// what its lines held before.
TEST(link_unit_lines, the_direction_bit_keeps_the_pcs_data_from_the_unit) {
  memory_link link;
  cable c({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode}, &link);
  find_old_mode_unit(c);  // the data lines last held 0x55
  c.write(control_reg, 0x24);
  c.write(data_reg, 0x41);
  c.write(control_reg, 0x25);  // a strobe change announces a byte
  c.read(control_reg);
  EXPECT_EQ(link.from_pc, "\x55");
  c.write(control_reg, 0x05);  // outputs again, the strobe as it was: the next byte is the PC's
  c.write(data_reg, 0x42);
  c.write(control_reg, 0x04);
  c.read(control_reg);
  EXPECT_EQ(link.from_pc, std::string("\x55\x42", 2));
}

// Auto-feed and select-in are open-collector: the register bit reads 1
// (the line low) when the PC writes it as 1 or the unit pulls the line.
TEST(link_unit_lines, auto_feed_and_select_in_read_low_when_either_side_pulls) {
  memory_link link;
  cable c({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode}, &link);
  c.write(control_reg, 0x04);
  EXPECT_EQ(c.read(control_reg) & 0x0A, 0x00);  // neither side pulls
  c.write(control_reg, 0x0E);
  EXPECT_EQ(c.read(control_reg) & 0x0A, 0x0A);  // the PC holds both low
  c.write(control_reg, 0x04);
  c.write(data_reg, 0xAA);
  c.write(control_reg, 0x00);  // a handshake pulse: the unit pulls select-in low
  EXPECT_EQ(c.read(control_reg) & 0x0A, 0x08);
  c.write(control_reg, 0x02);  // the PC pulls auto-feed too, and select-in stays low
  EXPECT_EQ(c.read(control_reg) & 0x0A, 0x0A);
}

// The unit answers the second pattern only as the second half of a
// handshake that its first pattern began.
TEST(link_unit_lines, the_second_pattern_alone_is_no_handshake) {
  memory_link link;
  cable c({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode}, &link);
  auto pulse_answered = [&](uint8_t pattern) {
    c.write(data_reg, pattern);
    c.write(control_reg, 0x00);
    bool answered = c.read(control_reg) & 0x08;
    c.write(control_reg, 0x04);
    c.read(control_reg);
    return answered;
  };
  EXPECT_FALSE(pulse_answered(0x55));  // from rest
  EXPECT_TRUE(pulse_answered(0xAA));
  EXPECT_TRUE(pulse_answered(0x55));
  EXPECT_EQ(link.connections, 1);
  EXPECT_FALSE(pulse_answered(0x55));  // a handshake already done
  EXPECT_EQ(link.connections, 1);
}

// After the turn the unit sends only once data bit 7 has fallen and risen:
// a request whose last byte has bit 7 set leaves it high, which is no
// "ready" yet.
TEST(link_unit_lines, the_unit_sends_only_after_data_bit_7_falls_and_rises) {
  memory_link link;
  link.turn_after = 1;
  link.to_pc = "\x81";
  cable c({0x378, 0, 0, 0}, 0x378, {unit_mode::old_mode}, &link);
  find_old_mode_unit(c);
  c.write(data_reg, 0x81);
  c.write(control_reg, 0x05);  // the last byte of the request, taken as its answer shows
  c.read(control_reg);
  EXPECT_EQ(c.read(status_reg), 0x7F);  // every line at rest, busy high
  c.write(data_reg, 0x00);
  EXPECT_EQ(c.read(status_reg), 0x7F);
  c.write(data_reg, 0x80);
  EXPECT_EQ(c.read(status_reg), 0x88 | 0x07);  // the low nibble, busy low
}

}  // namespace
}  // namespace nelvo::test
