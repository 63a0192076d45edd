// One byte in, one byte out, at a 16-bit I/O address: the only way the
// program reaches a printer port. The backend is chosen once at start.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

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
  // Makes the three registers of the port at base reachable, before the
  // first access to them; false with a one-line cause and way out in error.
  // The emulated cable needs nothing.
  virtual bool claim(uint16_t /*base*/, std::string& /*error*/) { return true; }
  // A line of its own between the accesses, where they are recorded: what
  // is being done with them ("check's own: ...").
  virtual void note(const char* /*text*/) {}
};

// The backend in force; every register access goes through it.
extern port_io* io;

inline uint8_t inportb(uint16_t address) { return io->read(address); }
inline void trace_note(const char* text) {
  if (io) io->note(text);
}
inline void outportb(uint16_t address, uint8_t value) { io->write(address, value); }

// A note "# PREFIX TEXT" on standard error, where a trace on standard error
// has not begun or has ended. No allocation, no stdio.
void put_note(const char* prefix, const char* text, size_t length);

// Records every access of an inner backend as text lines:
// "w 37a 04", "r 379 d8", and a run of equal reads as "r 37a c4 *8192".
// The lines gather in a buffer of whole lines that goes to the file
// descriptor when full, at the end, and when a signal ends the process. A
// write that fails (a full disk, an I/O error) is said once on standard
// error, with the trace's name and the cause; nothing more is written.
class trace_io final : public port_io {
 public:
  // name: the trace as the user named it, for that line; timed: each
  // access line followed by the time at its end (--trace-time).
  trace_io(port_io& inner, int fd, std::string name, bool timed = false);
  ~trace_io() override { close(); }
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  long reads_until_settled(long budget) const override { return inner_.reads_until_settled(budget); }
  void skip_reads(uint16_t address, long count) override {
    inner_.skip_reads(address, count);
    run_count_ += uint64_t(count);  // the run of the read just made goes on
  }
  // A line of its own, "# text", between the accesses (what the emulated
  // unit says of them, what the check does with them).
  void note(const char* text) override;
  // A note "# PREFIX TEXT" put out at once: the trace on standard error
  // holds nelvo's lines, its console's and its unit's in their place among
  // the accesses. Once the trace has ended, a note after it.
  void say(const char* prefix, const char* text, size_t length);
  // Everything gathered so far, written now: a trace read as it is made.
  void put_out();
  void flush();  // puts out the pending run of reads
  void close();  // and everything gathered, then closes the file
  // Whether a write failed: the trace is not whole.
  bool failed() const { return failed_; }

 private:
  friend void end_trace();
  void line(char kind, uint16_t address, uint8_t value, uint64_t count);
  void note(const char* text, size_t length, const char* prefix = "");
  uint64_t now() const;  // ns since the trace began
  void drain();
  void end();  // what a signal may run: no allocation, no stdio
  void write_out(const char* bytes, size_t size);

  port_io& inner_;
  int fd_;
  std::string name_;
  volatile bool failed_ = false;
  uint16_t run_address_ = 0;
  uint8_t run_value_ = 0;
  uint64_t run_count_ = 0;
  bool timed_;
  uint64_t start_ns_ = 0;
  uint64_t last_ns_ = 0;  // the end of the last access
  static constexpr size_t buffer_size = 65536;
  char buffer_[buffer_size];
  volatile size_t used_ = 0;  // whole lines only
};

}  // namespace nelvo
