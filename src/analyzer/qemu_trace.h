// QEMU's record of a parallel port (its parallel_ioport_read and
// parallel_ioport_write trace events) as a register trace of our own form.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>

namespace nelvo {

// Reads QEMU's trace lines from in (other lines are passed over) and writes
// the accesses to out as "w 37a 04" and "r 379 7f" lines, runs of equal
// reads folded; base is the port's base address. Returns the accesses read.
long qemu_to_trace(std::istream& in, std::ostream& out, uint16_t base);

}  // namespace nelvo
