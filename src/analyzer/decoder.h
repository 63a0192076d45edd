// Reads a register trace and tells, one line an event, what happened on the
// cable: each handshake attempt, the switch to receiving, each header, field,
// count, record and data block of the protocol, each timeout, and at the end
// the register accesses per byte moved each way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace nelvo {

struct trace_access {
  char kind;         // 'r' or 'w'
  uint16_t address;
  uint8_t value;
  uint64_t count;    // reads in a folded run; 1 for a write
};

// Parses one line of a trace ("w 37a 04", "r 379 7f *12"); false for a line
// that is no access.
bool parse_trace_line(const std::string& line, trace_access& access);

// Decodes a whole trace; base: the port's base address, or 0 to take it from
// the first write (the control register's idle value). Returns 0, or the
// number of the first line that is no access, where decoding stopped.
size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base = 0);

}  // namespace nelvo
