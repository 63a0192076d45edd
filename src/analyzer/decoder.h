// Reads a register trace and tells, one line an event, what happened on the
// cable: each handshake attempt, the switch to receiving, each header, field,
// count, record and data block of the protocol, each timeout, and at the end
// the register accesses per byte moved each way.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "analyzer/protocol_decoder.h"
#include "platform/trace_line.h"

namespace nelvo {

// The answers of one kind of wait that ended in time: how many took 0
// reads, 1, 2 to 3, 4 to 7, ... (by_width[k]: those of bit width k), and
// the slowest, beside the wait's budget.
struct wait_answers {
  std::string what;  // "handshake", "answer to a byte", ...
  long budget;
  std::string unit;  // "missed reads", "passes"
  std::array<uint64_t, 65> by_width;
  uint64_t most;
};

// What a decoding gives beside its text, when asked: what crossed in each
// exchange, and the answers of each kind of wait.
struct decoded {
  std::vector<exchange>* exchanges = nullptr;
  std::vector<wait_answers>* answers = nullptr;
};

// Decodes a whole trace; base: the port's base address, or 0 to take it from
// the first write (the control register's idle value). Returns 0, or the
// number of the first line that is no access, where decoding stopped.
size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base = 0, const decoded& also = {});

}  // namespace nelvo
