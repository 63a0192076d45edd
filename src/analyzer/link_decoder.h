// The line-level decoder: handshake attempts, the bytes each way and the
// switch to receiving, a handler for each phase, each phase's state in a
// struct of its own (link_phases.h). The bytes go on to the protocol
// decoder, which tells what follows each byte of the PC's (a new send
// call, the turn to receiving, the end of the exchange) and words what a
// wait that ran out was waiting for.
#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "analyzer/protocol_decoder.h"
#include "analyzer/wait_answers.h"
#include "platform/trace_line.h"

namespace nelvo {

struct link_phases;

class link_decoder {
 public:
  link_decoder(std::ostream& out, uint16_t base);
  ~link_decoder();
  void listen(exchange_listener* listener);
  void feed(const trace_access& a);
  // The accesses from here on are a check's own, no part of the link
  // (true), or the link's again (false).
  void own(bool check);
  // The trace has ended: so has the exchange, and an attempt under way.
  void finish();
  // The answers of each kind of wait seen.
  std::vector<wait_answers> answers() const;
  // The accesses per byte moved each way, and how near their budgets the
  // unit's answers came.
  void summary();

 private:
  std::unique_ptr<link_phases> phases_;
};

}  // namespace nelvo
