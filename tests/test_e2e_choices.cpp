// Transfers against a unit of each mode with each set of the choices the
// protocol leaves to a unit (lines at rest, noise on status bits 0-2,
// what it takes as a violation, which files it offers, how late it
// answers): every file crosses byte for byte, and the unit, as strict as
// each set makes it, blames the PC for nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

class choices : public ::testing::TestWithParam<std::tuple<const char*, const char*>>, protected transfer_place {
 protected:
  run_result nelvo(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), {"--emulate=" + d / "unit", std::string("--unit-choices=") + std::get<0>(GetParam()),
                               std::string("--unit=") + std::get<1>(GetParam())});
    return run_nelvo(args, input, d / "pc");
  }
  bool other() const { return std::string(std::get<0>(GetParam())) == "other"; }
  // A new-mode unit is found at the second attempt: one spinner step.
  std::string found() const { return std::string(std::get<1>(GetParam())) == "new" ? "/\b" : ""; }
  void expect_no_violation(const run_result& r) const {
    EXPECT_EQ(r.err.find("protocol violation"), std::string::npos) << r.err;
  }
};

INSTANTIATE_TEST_SUITE_P(e2e_choices, choices,
                         ::testing::Combine(::testing::Values("default", "other"), ::testing::Values("old", "new")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

TEST_P(choices, an_upload_and_a_download_of_every_file_cross_byte_for_byte) {
  run_result r = nelvo({"--upload=DEMO.BIN", "--download=down/", "1"});
  EXPECT_EQ(r.out, start_text + found() + "DEMO.BIN => transfer ..\n" + "total file=3\ndown/DEMO.BIN <= recive ..\n" +
                       "down/ONE.DAT <= recive ..\ndown/TWO.DAT <= recive .\n");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_no_violation(r);
  for (const char* name : {"DEMO.BIN", "ONE.DAT", "TWO.DAT"})
    EXPECT_TRUE(read_file(d / ("pc/down/" + std::string(name))) == read_file(d / ("unit/" + std::string(name))))
        << name;
  EXPECT_TRUE(read_file(d / "unit/DEMO.BIN") == read_file(d / "pc/DEMO.BIN"));
}

// A request of one name: the default unit offers what matches, the other
// every file it holds. --download=DIR/NAME writes only what its request
// matches (the user's own TWO.DAT stays), takes the rest to its end and
// drops it, each said; it moved what was asked: status 0. The command word
// writes every file offered, as the DOS program did.
TEST_P(choices, a_request_of_one_name_is_answered_as_the_unit_chooses) {
  write_file(d / "pc/down/TWO.DAT", "the user's own");
  run_result r = nelvo({"--download=down/one.dat", "1"});
  EXPECT_EQ(r.out, start_text + found() + (other() ? "total file=2\n" : "total file=1\n") + "down/ONE.DAT <= recive ..\n");
  EXPECT_EQ(r.err, other() ? "nelvo: download of one.dat into down/: the unit also sent TWO.DAT, 100 bytes, which the "
                             "request ONE.DAT does not match: taken and dropped (--download=down/ takes every file the "
                             "unit offers)\n"
                           : "");
  EXPECT_EQ(r.status, 0);
  expect_no_violation(r);
  EXPECT_TRUE(read_file(d / "pc/down/ONE.DAT") == read_file(d / "unit/ONE.DAT"));
  EXPECT_EQ(read_file(d / "pc/down/TWO.DAT"), "the user's own");
  r = nelvo({"1", "/down/one.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(d / "pc/down/TWO.DAT") == (other() ? read_file(d / "unit/TWO.DAT") : "the user's own"));
}

// Files of every edge of a block, both ways, one run.
TEST_P(choices, block_edges_cross_both_ways) {
  std::vector<std::string> args;
  for (size_t size : {size_t(0), size_t(1), size_t(32768), size_t(32769)}) {
    const std::string name = "E" + std::to_string(size) + ".DAT";
    write_file(d / ("pc/" + name), pattern_bytes(size, unsigned(size) + 3));
    args.push_back("--upload=" + name);
  }
  args.push_back("--download=down/e*.dat");
  args.push_back("1");
  run_result r = nelvo(args);
  EXPECT_EQ(r.status, 0) << r.err;  // the other unit offers ONE.DAT and TWO.DAT too, dropped
  expect_no_violation(r);
  EXPECT_FALSE(exists(d / "pc/down/ONE.DAT"));
  for (size_t size : {size_t(0), size_t(1), size_t(32768), size_t(32769)}) {
    const std::string name = "E" + std::to_string(size) + ".DAT";
    EXPECT_TRUE(read_file(d / ("unit/" + name)) == pattern_bytes(size, unsigned(size) + 3)) << name;
    EXPECT_TRUE(read_file(d / ("pc/down/" + name)) == pattern_bytes(size, unsigned(size) + 3)) << name;
  }
}

// Command words one after another at the prompt, the link mode carried
// from one to the next.
TEST_P(choices, operations_at_the_prompt_follow_one_another) {
  write_file(d / "pc/SMALL.TXT", "small");
  run_result r = nelvo({}, "small.txt demo.bin /down\\small.txt q\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expect_no_violation(r);
  EXPECT_EQ(read_file(d / "unit/SMALL.TXT"), "small");
  EXPECT_TRUE(read_file(d / "unit/DEMO.BIN") == read_file(d / "pc/DEMO.BIN"));
  EXPECT_EQ(read_file(d / "pc/down/SMALL.TXT"), "small");
}

// The PC leaves an exchange where the protocol's PC does: after an
// upload's header when its file cannot be opened, after a record when the
// file cannot be made. The unit takes the next handshake as such.
TEST_P(choices, an_exchange_left_where_the_pc_may_leave_it_is_no_violation) {
  write_file(d / "pc/down/ONE.DAT", "kept");
  chmod((d / "pc/down/ONE.DAT").c_str(), 0444);
  run_result r = nelvo({"1", "/down\\one.dat"});
  EXPECT_NE(r.out.find("DOWN\\ONE.DAT <= recive open error !!!\a\n"), std::string::npos) << r.out;
  expect_no_violation(r);
  chmod((d / "pc/down/ONE.DAT").c_str(), 0644);
  r = nelvo({}, "dem*.bin /down\\two.dat q\n");  // a name the search matches and the open does not
  EXPECT_NE(r.out.find("DEM*.BIN => "), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
  expect_no_violation(r);
  EXPECT_TRUE(read_file(d / "pc/down/TWO.DAT") == read_file(d / "unit/TWO.DAT"));
}

// A PC that spent a wait's whole budget and gave up did what it must: in
// any of a handshake's five waits (an idle write inside the attempt
// restarts nothing), in check_sync's passes for the request's last byte.
TEST_P(choices, a_pc_that_spent_a_budget_is_no_violator) {
  for (const std::vector<std::string>& slow :
       {std::vector<std::string>{"--unit-latency=2048", "--wait=0.3"}, {"--unit-latency=5000", "--wait=0.5"},
        {"--unit-byte-latency=20000", "--wait=0.5"}}) {
    std::vector<std::string> args = slow;
    args.insert(args.end(), {"--download=down/", "--download=down/", "1"});
    run_result r = nelvo(args);
    EXPECT_EQ(r.status, 255) << slow[0];
    expect_no_violation(r);
  }
  // A PC that gave up a byte's wait at its budget finds the unit again for
  // its next operation: the unit keeps answering handshakes.
  run_result r = nelvo({"--unit-byte-latency=2000000", "--wait=2", "--download=down/", "--download=down/", "1"});
  EXPECT_EQ(r.status, 255);
  expect_no_violation(r);
  size_t headers = 0;
  for (size_t at = 0; (at = r.err.find(": the header: 0 of 4 bytes taken; ", at)) != std::string::npos; ++at) ++headers;
  EXPECT_EQ(headers, 2u) << r.err;
  EXPECT_EQ(r.err.find("no unit answered"), std::string::npos) << r.err;
}

// A unit slower than its habit, within every budget: the same bytes.
TEST_P(choices, a_slow_unit_moves_the_same_bytes) {
  run_result r = nelvo({"--unit-latency=1000", "--unit-byte-latency=300", "--upload=DEMO.BIN", "--download=down/two.dat",
                        "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_no_violation(r);
  EXPECT_TRUE(read_file(d / "unit/DEMO.BIN") == read_file(d / "pc/DEMO.BIN"));
  EXPECT_TRUE(read_file(d / "pc/down/TWO.DAT") == read_file(d / "unit/TWO.DAT"));
}

}  // namespace
}  // namespace nelvo::test
