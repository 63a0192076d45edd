// One byte in, one byte out, at a 16-bit I/O address: the only way the
// program reaches a printer port. The backend is chosen once at start.
#pragma once
#include <cstdint>
#include <cstdio>

#include "emulator/cable.h"

namespace nelvo {

class port_io {
 public:
  virtual ~port_io() = default;
  virtual uint8_t read(uint16_t address) = 0;
  virtual void write(uint16_t address, uint8_t value) = 0;
  // After how many reads (at most budget) no line can change before the
  // next write, so that a wait may take the rest of its budget at once: an
  // emulated unit that is stalled or absent. A real port: never.
  virtual long reads_until_settled(long budget) const { return budget; }
  // Reads that follow a read of address once settled, all returning its
  // value: accounted as if made one by one.
  virtual void skip_reads(uint16_t /*address*/, long /*count*/) {}
};

// The backend in force; every register access goes through it.
extern port_io* io;

// When the backend in force is the emulated cable itself, its accesses are
// made here directly rather than through a call, so that the emulated link
// runs at the speed of the unit's model.
extern cable* wire;

// Runs a routine that makes many accesses with the backend in force: the
// emulated cable itself, whose accesses are then made inline, or the port_io
// interface. Each instance of the routine reaches the port only through
// port.read and port.write.
template <class routine>
[[gnu::always_inline]] inline auto with_backend(routine&& run) {
  return wire ? run(*wire) : run(*io);
}

[[gnu::always_inline]] inline uint8_t inportb(uint16_t address) {
  return wire ? wire->read(address) : io->read(address);
}
[[gnu::always_inline]] inline void outportb(uint16_t address, uint8_t value) {
  if (wire)
    wire->write(address, value);
  else
    io->write(address, value);
}

// Records every access of an inner backend as text lines:
// "w 37a 04", "r 379 d8", and a run of equal reads as "r 37a c4 *8192".
// The lines gather in a buffer of whole lines that goes to the file
// descriptor when full, at the end, and when a signal ends the process.
class trace_io final : public port_io {
 public:
  trace_io(port_io& inner, int fd);
  ~trace_io() override { close(); }
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  long reads_until_settled(long budget) const override { return inner_.reads_until_settled(budget); }
  void skip_reads(uint16_t address, long count) override {
    inner_.skip_reads(address, count);
    run_count_ += uint64_t(count);  // the run of the read just made goes on
  }
  // A line of its own, "# text", between the accesses (what the emulated
  // unit says of them).
  void note(const char* text);
  void flush();  // puts out the pending run of reads
  void close();  // and everything gathered, then closes the file

 private:
  friend void end_trace();
  void line(char kind, uint16_t address, uint8_t value, uint64_t count);
  void drain();
  void end();  // what a signal may run: no allocation, no stdio

  port_io& inner_;
  int fd_;
  uint16_t run_address_ = 0;
  uint8_t run_value_ = 0;
  uint64_t run_count_ = 0;
  static constexpr size_t buffer_size = 65536;
  char buffer_[buffer_size];
  volatile size_t used_ = 0;  // whole lines only
};

}  // namespace nelvo
