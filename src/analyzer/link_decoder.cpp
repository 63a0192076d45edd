#include "analyzer/link_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "analyzer/link_phases.h"
#include "lines/registers.h"

namespace nelvo {

namespace {

// The control register's four lines; the rest of its bits are none.
constexpr uint8_t control_lines = control_strobe | control_autofeed | control_init | control_selectin;

}  // namespace

link_decoder::link_decoder(std::ostream& out, uint16_t base) : phases_(std::make_unique<link_phases>(out, base)) {}
link_decoder::~link_decoder() = default;
void link_decoder::listen(exchange_listener* listener) { phases_->listen(listener); }
void link_decoder::feed(const trace_access& a) { phases_->feed(a); }
void link_decoder::own(bool check) { phases_->own(check); }
void link_decoder::finish() { phases_->finish(); }
std::vector<wait_answers> link_decoder::answers() const { return phases_->answers(); }
void link_decoder::summary() { phases_->summary(); }

void slowest::answered(uint64_t misses) {
  counted.most = std::max(counted.most, misses);
  seen = true;
  ++counted.by_width[size_t(std::bit_width(misses))];
}

void slowest::ran_out(uint64_t reads) {
  seen = true;
  ++counted.ran_out_by_width[size_t(std::bit_width(reads))];
  ++counted.ran_out;
}

void link_phases::set_base(uint16_t base) {
  base_known_ = base != 0;
  data_ = base;
  status_ = uint16_t(base + 1);
  control_ = uint16_t(base + 2);
}

void link_phases::own(bool check) {
  own_ = check;
  past_.on = false;  // a wait read on by the check is no PC's deviation
}

void link_phases::feed(const trace_access& a) {
  if (!base_known_ && a.kind == 'w') set_base(uint16_t(a.address - 2));
  if (own_) return;
  if (a.kind == 'w') return write(a);
  // The PC's link never reads the data register: a read of it (a check's
  // look at what it wrote) is no part of any wait.
  if (a.address == data_) return;
  // A run of reads, shared out among the waits it spans.
  for (uint64_t left = a.count; left > 0;) left -= read(a, left);
}

void link_phases::finish() {
  if (phase_ == phase::attempt && (attempt_.reads > 0 || attempt_.step > 0)) {
    out_ << attempt_name() << ": cut off by the end of the trace after " << attempt_.reads << " reads, "
         << awaited() << "\n";
  }
  end_exchange(ending::trace_end);
}

std::vector<wait_answers> link_phases::answers() const {
  std::vector<wait_answers> kinds;
  for (const slowest* s : {&handshake_, &sync_passes_, &sync_busy_, &byte_answer_, &nibbles_})
    if (s->seen) kinds.push_back(s->counted);
  return kinds;
}

void link_phases::summary() {
  line("sent", sent_bytes_, sent_accesses_, 3);
  line("received", received_bytes_, received_accesses_, 6);
  for (const wait_answers& k : answers()) {
    uint64_t answered = 0;
    for (uint64_t n : k.by_width) answered += n;
    out_ << "slowest " << k.what << ": ";
    if (answered)
      out_ << k.most << " of " << k.budget << " " << k.unit;
    else
      out_ << "none answered within " << k.budget << " " << k.unit;
    if (k.ran_out != 0) out_ << "; " << k.ran_out << " ran out";
    out_ << "\n";
  }
}

void link_phases::line(const char* what, uint64_t bytes, uint64_t accesses, int least) {
  out_ << what << ": " << bytes << (bytes == 1 ? " byte, " : " bytes, ") << accesses
       << (accesses == 1 ? " access" : " accesses");
  if (bytes) {
    char per[32];
    std::snprintf(per, sizeof per, "%.4f", double(accesses) / double(bytes));
    out_ << ", " << per << " per byte (least " << least << ")";
  }
  out_ << "\n";
}

// Reads: the phase's handler takes what it can of the run.
uint64_t link_phases::read(const trace_access& a, uint64_t left) {
  uint64_t taken = left;
  const phase now = phase_;  // a handler may end its phase with this read
  switch (now) {
    case phase::attempt: taken = attempt_read(a, left); break;
    case phase::sending: taken = sending_read(a, left); break;
    case phase::switching: taken = switching_read(a, left); break;
    case phase::receiving: taken = receiving_read(a, left); break;
    case phase::idle: break;
  }
  if (now == phase::receiving || now == phase::sending) cost_ += taken;
  return taken;
}

// Writes: a data write means what the access after it shows (a strobe
// change carries a byte, a pulse a pattern), so it is held until then. A
// strobe change carries a byte only while the PC sends: after a download
// (data 0x80 and the strobe as the request left it) the next attempt's
// idle write is the start of that attempt.
void link_phases::write(const trace_access& a) {
  past_.on = false;  // the PC moved on: no wait reads past its budget now
  const bool held = held_;
  const uint8_t held_value = held_value_;
  held_ = false;
  if (a.address == data_) {
    held_ = true;
    held_value_ = a.value;
    data_write(a.value);
    return;
  }
  if (a.address != control_) return;
  // The control lines alone: the interrupt enable that ppdev keeps in
  // every value, the direction bit and bits 6 and 7 are no line.
  const uint8_t value = a.value & control_lines;
  const bool strobe_changed = bool(value & control_strobe) != send_.strobe;
  last_control_ = value;
  send_.strobe = value & control_strobe;
  if (held && !(value & control_init))
    pattern_pulse(held_value);
  else if (held && strobe_changed && phase_ == phase::sending)
    byte_shown(held_value);
  else
    control_write(value);
}

void link_phases::data_write(uint8_t value) {
  if (phase_ == phase::attempt && value == data_taken)
    attempt_failed();
  else if (phase_ == phase::switching)
    switching_write(value);
  else if (phase_ == phase::receiving)
    receiving_write(value);
}

// A new attempt begins, or the trace ends.
void link_phases::end_exchange(ending why) {
  // The last byte of an exchange is whole once shown: the PC need not
  // wait for its answer, as the link's sender never does for a last byte.
  // A PC that began to wait for it and stopped has not seen it taken.
  if (phase_ == phase::sending && send_.byte_pending && send_.pending_follows == after_byte::last &&
      send_.strobe_read_due && send_.misses == 0) {
    send_.byte_pending = false;
    protocol_.sent(send_.pending_byte);
    ++sent_bytes_;
    out_ << "the PC did not wait for the answer to the last byte, as it may\n";
  }
  if (phase_ == phase::switching && !sync_.spent)
    out_ << (why == ending::trace_end ? "check_sync: cut off by the end of the trace, " : "check_sync: cut short, ")
         << (sync_.wrote ? "busy not yet at rest" : "the last byte not yet taken") << "\n";
  if (protocol_.active()) protocol_.end(why);
  send_.byte_pending = send_.waiting = false;
  phase_ = phase::idle;
}

}  // namespace nelvo
