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
class trace_io final : public port_io {
 public:
  trace_io(port_io& inner, std::FILE* out) : inner_(inner), out_(out) {}
  ~trace_io() override { close(); }
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  void flush();  // puts out the pending run of reads
  void close();  // and the file

 private:
  port_io& inner_;
  std::FILE* out_;
  uint16_t run_address_ = 0;
  uint8_t run_value_ = 0;
  uint64_t run_count_ = 0;
};

}  // namespace nelvo
