// A port watched from beside the link, for a check of the cable: every
// access passed on to the backend beneath, each read noting which levels
// the lines it shows took, and, while asked, each write read back. A unit
// sees none of these reads.
#pragma once
#include <cstdint>
#include <vector>

#include "lines/lines.h"
#include "lines/registers.h"
#include "port/io.h"

namespace nelvo {

// A line of the PC's that read back at the other level than driven.
struct misread {
  const lines::line* on;
  bool driven_high;
  bool operator==(const misread&) const = default;
};

class watched_io final : public port_io {
 public:
  // control_readable: a read of the control register shows its lines (not
  // through ppdev, which answers from the kernel's copy).
  watched_io(port_io& inner, bool control_readable) : inner_(inner), control_readable_(control_readable) {}

  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  long reads_until_settled(long budget) const override { return inner_.reads_until_settled(budget); }
  void skip_reads(uint16_t address, long count) override { inner_.skip_reads(address, count); }
  void note(const char* text) override { inner_.note(text); }

  // Reads back what is written: the data lines, and the handshake pulse on
  // the control lines where no wait reads them (a new-mode handshake polls
  // status alone).
  bool read_back_data = false, read_back_control = false;

  // Whether line l showed that level at any read.
  bool seen(const lines::line& l, bool high) const { return seen_[index(l)][high]; }
  // The PC's lines that read back other than written, each once.
  const std::vector<misread>& misreads() const { return misreads_; }
  // The values written to the data lines while they were read back.
  const std::vector<uint8_t>& data_tried() const { return data_tried_; }

 private:
  static size_t index(const lines::line& l) { return size_t(lines::index_of(l)); }
  void look(uint16_t address, uint8_t value);
  void compare(lines::reg r, uint8_t written, uint8_t back);

  port_io& inner_;
  bool control_readable_;
  uint8_t control_written_ = control_idle;
  bool seen_[lines::all.size()][2] = {};
  std::vector<uint8_t> data_tried_;
  std::vector<misread> misreads_;
};

}  // namespace nelvo
