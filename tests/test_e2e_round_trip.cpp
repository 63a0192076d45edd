// --check --round-trip against every single fault of a wire of the emulated
// cable (held low, held high, open; two neighbours crossed, on the
// connector and in each register, driven from one end), in both modes and
// over both sets of the unit's choices: never status 0 but on a sound
// cable, and the verdict names the wire, or the candidates that hold it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace nelvo::test {
namespace {

struct wire_case {
  std::string option;              // the emulated cable's fault
  std::vector<std::string> lines;  // the lines it names
  std::string words;               // what a round trip that finds it says ("": only names)
};

std::vector<wire_case> every_wire_fault() {
  const std::vector<std::string> lines = {"nStrobe", "D0", "D1", "D2", "D3",   "D4",    "D5",     "D6",      "D7",
                                          "nInit",   "nAck", "Busy", "PE", "Select", "nError", "nAutoFd", "nSelectIn"};
  auto nibble = [](const std::string& l) { return l == "nAck" || l == "PE" || l == "Select" || l == "nError"; };
  std::vector<wire_case> all = {{"", {}, ""}};
  for (const std::string& l : lines) {
    all.push_back({"--cable-stuck=" + l + "=0", {l}, nibble(l) ? l + " reads low in every nibble: held low" : ""});
    all.push_back(
        {"--cable-stuck=" + l + "=1", {l}, nibble(l) ? l + " reads high in every nibble: held high, or open" : ""});
    all.push_back({"--cable-open=" + l, {l}, nibble(l) ? l + " reads high in every nibble: held high, or open" : ""});
  }
  const std::vector<std::pair<std::string, std::string>> crossed = {
      {"D0", "D1"},     {"D1", "D2"},  {"D2", "D3"},     {"D3", "D4"},       {"D4", "D5"},
      {"D5", "D6"},     {"D6", "D7"},  {"nStrobe", "nInit"}, {"nAck", "Busy"}, {"Busy", "PE"},
      {"PE", "Select"}, {"Select", "nError"}, {"PE", "nAck"}, {"nAutoFd", "nSelectIn"}};
  for (const auto& [a, b] : crossed) {
    // Named in the order of the bits they carry.
    const std::string words = a == "PE" && b == "Select"       ? "Select and PE are crossed"
                              : a == "Select" && b == "nError" ? "nError and Select are crossed"
                              : a == "PE" && b == "nAck"       ? "PE and nAck are crossed"
                                                               : "";
    all.push_back({"--cable-crossed=" + a + "," + b, {a, b}, words});
  }
  return all;
}

class e2e_round_trip : public ::testing::TestWithParam<wire_case>, protected transfer_place {};

INSTANTIATE_TEST_SUITE_P(e2e_round_trip, e2e_round_trip, ::testing::ValuesIn(every_wire_fault()),
                         [](const auto& info) {
                           std::string name = info.param.option.empty() ? "sound" : info.param.option.substr(8);
                           for (char& c : name)
                             if (!std::isalnum((unsigned char)c)) c = '_';
                           return name;
                         });

TEST_P(e2e_round_trip, names_the_wire_or_candidates_that_hold_it) {
  const wire_case& c = GetParam();
  for (const char* choices : {"default", "other"}) {
    for (const char* mode : {"old", "new"}) {
      std::vector<std::string> args = {std::string("--unit-choices=") + choices, std::string("--unit=") + mode,
                                       "--wait=1", "--check", "--round-trip"};
      if (!c.option.empty()) args.insert(args.begin(), c.option);
      run_result r = run(args);
      const std::string verdict = r.out.substr(r.out.rfind("verdict: "));
      const std::string what = c.option + " " + choices + " " + mode + ": " + verdict;
      if (c.option.empty()) {
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_TRUE(verdict.starts_with("verdict: the cable carried every line the link uses both ways at both "
                                        "levels"))
            << what;
        continue;
      }
      // In new mode nAutoFd and nSelectIn carry nothing: their faults may pass.
      const bool carries_nothing = std::string(mode) == "new" && (c.lines[0] == "nAutoFd" || c.lines[0] == "nSelectIn");
      if (carries_nothing) continue;
      EXPECT_EQ(r.status, 1) << what;
      // A data line may hide among "any data line", for a unit that takes
      // its patterns less strictly.
      const bool any_data_line = verdict.find("any data line") != std::string::npos;
      for (const std::string& line : c.lines)
        EXPECT_TRUE(verdict.find(line) != std::string::npos || (any_data_line && line[0] == 'D')) << line << ": " << what;
      // A nibble line's fault that the round trip finds in what came back
      // is named as such, first, by the default unit (which offers only
      // what it is asked for) in old mode (where no nibble line is also a
      // handshake's or an answer's).
      if (!c.words.empty() && std::string(choices) == "default" && std::string(mode) == "old") {
        EXPECT_TRUE(verdict.starts_with("verdict: fault: " + c.words)) << what;
      }
    }
  }
}

// A sound cable, the round trip's file named: it stays on the unit, as an
// upload leaves it, and the report names it.
TEST_F(e2e_round_trip, the_file_it_sends_stays_on_the_unit) {
  run_result r = run({"--check", "--round-trip=probe.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("round trip: PROBE.BIN up in old mode: 276 bytes taken"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("; PROBE.BIN stays on the unit\n")) << r.out;
  std::string stored = read_file(d / "unit/PROBE.BIN");
  ASSERT_EQ(stored.size(), 256u);
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(uint8_t(stored[i]), i) << i;
}

}  // namespace
}  // namespace nelvo::test
