// The cable and the unit, for --check, on the open port: the cost of an
// access, the lines, a handshake in each mode until one answers, and the
// exchange that follows it (a download that keeps nothing). It writes only
// what the PC of a transfer writes at that point, and reads freely (no
// unit sees a read): it reads the lines back, and reads on past a budget
// to tell a slow unit from an absent one. A line is blamed only on
// evidence: a wait on it that never ended, and that it never showed the
// level awaited anywhere in the check.
#pragma once
#include <string>
#include <vector>

namespace nelvo {

// Findings as --check tells them: each printed as it is found; the faults
// in words that name what is at fault, for the verdict.
struct findings {
  std::vector<std::string> faults;
  std::vector<std::string> notes;  // what the verdict adds, no fault
  std::string proven;    // the round trip proved the cable: what it carried
  std::string unproven;  // the round trip could not prove it: why
  void add(const std::string& text);
  void fault(const std::string& text, const std::string& summary);
};

// What the probe found of the unit: the mode that answered (-1: none); for
// each mode that did not, the answer it waited for and the wires that
// would explain it, in words; the lines the check saw end to end at both
// levels, and those it could not.
struct probe_outcome {
  int answered = -1;
  std::vector<std::string> silent;
  std::vector<std::string> candidates;
  std::vector<std::string> seen_both, unseen;
};

// control_readable: a read of the control register shows its lines (not
// through ppdev, which answers from the kernel's copy); round_trip: the
// 8.3 name of a round trip after the exchange ("" for none).
probe_outcome probe_cable(findings& f, bool control_readable, const std::string& round_trip_name = "");

}  // namespace nelvo
