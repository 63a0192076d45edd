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
#include <vector>

#include "analyzer/protocol_decoder.h"
#include "platform/trace_line.h"

namespace nelvo {

// Decodes a whole trace; base: the port's base address, or 0 to take it from
// the first write (the control register's idle value). Returns 0, or the
// number of the first line that is no access, where decoding stopped.
// exchanges (when given) receives what crossed in each exchange.
size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base = 0,
                    std::vector<exchange>* exchanges = nullptr);

}  // namespace nelvo
