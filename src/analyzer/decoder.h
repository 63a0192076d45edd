// Reads a register trace and tells, one line an event, what happened on the
// cable: each handshake attempt, the switch to receiving, each header, field,
// count, record and data block of the protocol, each timeout, and at the end
// the register accesses per byte moved each way. Line by line, as the trace
// is read: its memory does not grow with the trace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analyzer/protocol_decoder.h"
#include "analyzer/wait_answers.h"
#include "platform/trace_line.h"

namespace nelvo {

// What a decoding gives beside its text, when asked: what crossed in each
// exchange, told as it crosses, and the answers of each kind of wait.
struct decoded {
  exchange_listener* exchanges = nullptr;
  std::vector<wait_answers>* answers = nullptr;
};

class link_decoder;
class spans;

// A trace fed a line at a time. base: the port's base address, or 0 to
// take it from the first write (the control register's idle value); out:
// where the events are told (a stream with no buffer: told nowhere).
class trace_decoder {
 public:
  trace_decoder(std::ostream& out, uint16_t base, exchange_listener* exchanges = nullptr);
  ~trace_decoder();
  // The next line of the trace; false when it is no line of a trace.
  bool line(const std::string& text);
  // The trace has ended: what was under way, then the summary.
  void finish();
  std::vector<wait_answers> answers() const;

 private:
  void take();
  void note(const std::string& text);
  std::unique_ptr<spans> span_;
  std::unique_ptr<std::ostream> told_;
  std::unique_ptr<link_decoder> link_;
  size_t number_ = 0;
  uint64_t accesses_ = 0;
  bool pending_ = false;  // an access whose time may follow
  trace_access access_{};
  size_t access_line_ = 0;
  bool timed_ = false;
  uint64_t ns_ = 0;
  std::string own_;  // what the check's own accesses under way are for
};

// Decodes a whole trace. Returns 0, or the number of the first line that
// is no access, where decoding stopped.
size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base = 0, const decoded& also = {});

}  // namespace nelvo
