// QEMU's record of a parallel port (its parallel_ioport_read and
// parallel_ioport_write trace events) as a register trace of our own form.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/trace_line.h"

namespace nelvo {

// QEMU's trace lines from in (other lines are passed over) as the lines of
// a register trace, "w 37a 04" and "r 379 7f", runs of equal reads folded,
// made as they are read: a stream to decode, of any length. base: the
// port's base address.
class qemu_trace_source final : public std::streambuf {
 public:
  qemu_trace_source(std::istream& in, uint16_t base) : in_(in), base_(base) {}
  long accesses() const { return count_; }  // read so far

 protected:
  int underflow() override;

 private:
  void put(const trace_access& access);
  std::istream& in_;
  uint16_t base_;
  long count_ = 0;
  trace_access run_{};  // the run of equal reads not yet put out; count 0: none
  std::string lines_;   // made, not yet read
  bool ended_ = false;
};

// The whole of in, converted, to out. Returns the accesses read.
long qemu_to_trace(std::istream& in, std::ostream& out, uint16_t base);

}  // namespace nelvo
