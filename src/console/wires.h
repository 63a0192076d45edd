// The wires a check points at, in words: the single faults (lines/faults.h)
// that would explain what it saw, each as the end that sees it tells it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lines/faults.h"

namespace nelvo {

// A single fault of the cable, and which way it spoils the bytes: on the
// way down, the nibble lines; on the way up, the data lines.
struct wire_candidate {
  lines::wire_fault fault;
  bool down;
  bool operator==(const wire_candidate&) const = default;
};

// A sound cable: no fault at all.
constexpr wire_candidate sound_cable{};

// Every single fault of the data lines and of the nibble lines, and the
// sound cable first: held low, held high (or open: the far end sees high
// either way), each pair of a register crossed.
std::vector<wire_candidate> byte_faults();

// What the far end takes of a byte through the candidate's fault.
uint8_t through(const wire_candidate& c, uint8_t byte);

// The fault in words: "nError reads low in every nibble: held low",
// "D3 does not reach the unit low: open, or held high", "PE and nAck are
// crossed".
std::string fault_words(const wire_candidate& c);

// A handshake pattern the unit did not answer, in words: the data lines
// that would have given the unit another byte.
std::string pattern_missed(uint8_t pattern);

// A nibble line that showed one level in every nibble of the bytes that
// came (any: the bits ORed, all: ANDed), in words ("nAck only high"); ""
// when each took both.
std::vector<std::string> one_level_nibble_lines(uint8_t any_high, uint8_t all_high);

}  // namespace nelvo
