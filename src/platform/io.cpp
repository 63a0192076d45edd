/*
 * Forwards reads and writes to the inner backend and logs them as text, folding consecutive equal
 * reads into one counted line.
 */
#include "platform/io.h"

namespace nelvo {

port_io* io = nullptr;
cable* wire = nullptr;

uint8_t trace_io::read(uint16_t address) {
  uint8_t value = inner_.read(address);
  // Three reads of d8 at 379 give r 379 d8 *3.
  if (run_count_ != 0 && run_address_ == address && run_value_ == value) {
    ++run_count_;
    return value;
  }
  flush();
  run_address_ = address;
  run_value_ = value;
  run_count_ = 1;
  return value;
}

void trace_io::write(uint16_t address, uint8_t value) {
  // The pending reads came before this write, so their line goes first.
  flush();
  inner_.write(address, value);
  std::fprintf(out_, "w %x %02x\n", address, value);
}

void trace_io::flush() {
  if (run_count_ == 1)
    std::fprintf(out_, "r %x %02x\n", run_address_, run_value_);
  else if (run_count_ > 1)
    std::fprintf(out_, "r %x %02x *%llu\n", run_address_, run_value_,
                 static_cast<unsigned long long>(run_count_));
  run_count_ = 0;
}

void trace_io::close() {
  flush();
  std::fflush(out_);
}

}  // namespace nelvo
