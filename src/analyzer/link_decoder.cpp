#include "analyzer/decoder.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "analyzer/protocol_decoder.h"
#include "lines/fields.h"
#include "lines/lines.h"
#include "link/out32kx.h"

namespace nelvo {

namespace {

constexpr uint8_t init_bit = lines::nInit.bit;
constexpr uint8_t strobe_bit = lines::nStrobe.bit;

// The line-level decoder: handshakes, bytes each way, the switch to
// receiving; the bytes go on to the protocol decoder.
class link_decoder {
 public:
  link_decoder(std::ostream& out, uint16_t base) : out_(out), protocol_(out) { set_base(base); }

  void feed(const trace_access& a) {
    if (!base_known_ && a.kind == 'w') set_base(uint16_t(a.address - 2));
    if (a.kind == 'w') settle_sent();
    if (held_data_) {
      held_data_ = false;
      data_write_then(a);
    }
    if (a.kind == 'r') {
      read(a);
    } else if (a.address == data_) {
      // What it means shows in what follows: a strobe change, a pulse, or
      // nothing (a receive, the failure writes of an attempt).
      held_data_ = true;
      held_value_ = a.value;
      held_reads_ = reads_since_write_;
      data_write_alone(a.value);
    } else if (a.address == control_) {
      control_write(a.value);
    }
    if (a.kind == 'w') reads_since_write_ = 0;
    after_control_write_ = a.kind == 'w' && a.address == control_;
    if (a.kind == 'w') after_data_write_ = a.address == data_;
  }

  // The trace has ended: so has the exchange.
  void finish_exchange() {
    if (held_data_) {
      held_data_ = false;
      data_write_then(trace_access{'e', 0, 0, 0});
    }
    settle_sent();
    end_exchange();
  }

  // The accesses per byte moved each way.
  void summary() {
    line("sent", sent_bytes_, sent_accesses_, 3);
    line("received", received_bytes_, received_accesses_, 6);
  }

 private:
  enum class phase { idle, attempt, sending, switching, receiving };

  void set_base(uint16_t base) {
    base_known_ = base != 0;
    data_ = base;
    status_ = uint16_t(base + 1);
    control_ = uint16_t(base + 2);
  }

  void read(const trace_access& a) {
    reads_since_write_ += a.count;
    if (quiet_attempt_) {
      quiet_reads_ += a.count;
      quiet_old_ = a.address == control_;
    }
    if (phase_ == phase::attempt) attempt_reads_ += a.count;
    if (phase_ == phase::receiving) byte_cost_ += a.count;
    if (a.address == status_) {
      last_status_ = a.value;
      status_seen_ = true;
    }
  }

  // A data write, judged by the access after it.
  void data_write_then(const trace_access& next) {
    bool to_control = next.kind == 'w' && next.address == control_;
    if (to_control && !(next.value & init_bit))
      handshake_pulse(held_value_);
    else if (to_control && ((next.value ^ last_control_) & strobe_bit))
      byte_sent(held_value_);
  }

  // A data write that means something on its own.
  void data_write_alone(uint8_t v) {
    if (phase_ != phase::attempt && v == 0x00 && after_control_write_ && quiet_attempt_ &&
        quiet_reads_ > 0) {
      ++attempts_;
      attempt_old_ = quiet_old_;
      attempt_reads_ = quiet_reads_;
      attempt_failed();
    } else if (phase_ == phase::attempt && v == 0x00 && after_control_write_) {
      attempt_failed();
    } else if (phase_ == phase::switching) {
      if (v == 0x00) {
        switch_wrote_ = true;
      } else if (v == 0x80 && switch_wrote_) {
        out_ << "check_sync: the unit took the last byte and rests\n";
        phase_ = phase::receiving;
        nibble_ = nibble::low;
        byte_cost_ = 1;
        status_seen_ = false;
      }
    } else if (phase_ == phase::receiving) {
      nibble_write(v);
    }
    quiet_attempt_ = false;
  }

  // The PC's acknowledge while receiving: 0x00 takes the low nibble, 0x80
  // the high one (or starts a block).
  void nibble_write(uint8_t v) {
    ++byte_cost_;
    if (v == 0x00 && nibble_ == nibble::low && status_seen_) {
      low_ = lines::nibble_of(last_status_);
      nibble_ = nibble::high;
    } else if (v == 0x80 && nibble_ == nibble::high && status_seen_) {
      received_accesses_ += byte_cost_;
      ++received_bytes_;
      byte_cost_ = 0;
      nibble_ = nibble::low;
      protocol_.received(lines::byte_of(low_, lines::nibble_of(last_status_)));
    } else if (v == 0x80) {
      nibble_ = nibble::low;
    }
    status_seen_ = false;
  }

  void control_write(uint8_t value) {
    bool idle = value & init_bit;
    // An idle write of its own may begin an attempt; after its reads, the
    // next one is the failure's, when that attempt wrote no pattern.
    if (!(quiet_attempt_ && quiet_reads_ > 0)) {
      quiet_attempt_ = idle && !after_data_write_ && phase_ != phase::attempt;
      quiet_reads_ = 0;
    }
    if (phase_ == phase::attempt && idle && pulses_ > releases_) ++releases_;
    bool carries_byte = (value ^ last_control_) & strobe_bit;
    // An idle write that carries no byte: the next operation's first
    // attempt; whatever the exchange was waiting for did not come.
    if (idle && !carries_byte && phase_ != phase::attempt) end_exchange();
    last_control_ = value;
  }

  void handshake_pulse(uint8_t pattern) {
    if (pattern == fields::old_mode_patterns[0] || pattern == fields::new_mode_patterns[0]) {
      end_exchange();
      phase_ = phase::attempt;
      attempt_old_ = pattern == fields::old_mode_patterns[0];
      attempt_reads_ = held_reads_;
      pulses_ = 1;
      releases_ = 0;
      ++attempts_;
    } else if ((pattern == fields::old_mode_patterns[1] || pattern == fields::new_mode_patterns[1]) &&
               phase_ == phase::attempt) {
      ++pulses_;
    }
  }

  void attempt_failed() {
    out_ << "handshake " << attempts_ << ", " << (attempt_old_ ? "old" : "new")
         << " mode: failed after " << attempt_reads_ << " reads\n";
    phase_ = phase::idle;
  }

  void byte_sent(uint8_t byte) {
    uint64_t cost = held_reads_ + 2;
    if (phase_ == phase::attempt && pulses_ == 2 && releases_ == 2) {
      // Of the reads since the last release, the last two are the first
      // send's: the strobe state and the answer line.
      out_ << "handshake " << attempts_ << ", " << (attempt_old_ ? "old" : "new")
           << " mode: found after " << attempt_reads_ - 2 << " reads\n";
      phase_ = phase::sending;
      protocol_.begin();
      cost = 4;
    }
    if (phase_ != phase::sending) return;
    sent_accesses_ += cost;
    ++sent_bytes_;
    // The byte counts once its answer has shown: when the PC goes on.
    sent_pending_ = true;
    sent_value_ = byte;
  }

  // At the PC's next write after a byte sent, or at the end of the trace:
  // a wait that spent its whole budget shows the byte was never taken.
  void settle_sent() {
    if (!sent_pending_) return;
    sent_pending_ = false;
    if (reads_since_write_ >= byte_budget) {
      not_taken_ = true;
      return;
    }
    protocol_.sent(sent_value_);
    if (protocol_.request_sent()) {
      phase_ = phase::switching;
      switch_wrote_ = false;
    }
  }

  // The exchange ends: a new attempt begins, or the trace ends. A wait that
  // ran out before it shows here.
  void end_exchange() {
    if (phase_ == phase::sending && not_taken_)
      out_ << "timeout: sending " << protocol_.next_byte() << ", byte answered not seen after "
           << reads_since_write_ << " reads\n";
    else if (phase_ == phase::receiving && protocol_.expecting())
      out_ << "timeout: receiving " << protocol_.next_byte() << ", "
           << (nibble_ == nibble::low ? "low" : "high") << " nibble shown not seen\n";
    else if (phase_ == phase::switching)
      out_ << (switch_wrote_ ? "check_sync: failed, busy did not rest\n"
                             : "check_sync: failed, the last byte was not taken\n");
    if (protocol_.active()) protocol_.end();
    if (phase_ != phase::attempt) phase_ = phase::idle;
    not_taken_ = false;
  }

  void line(const char* what, uint64_t bytes, uint64_t accesses, int least) {
    out_ << what << ": " << bytes << " bytes, " << accesses << " accesses";
    if (bytes) {
      char per[32];
      std::snprintf(per, sizeof per, "%.4f", double(accesses) / double(bytes));
      out_ << ", " << per << " per byte (least " << least << ")";
    }
    out_ << "\n";
  }

  enum class nibble { low, high };

  std::ostream& out_;
  protocol_decoder protocol_;
  bool base_known_ = false;
  uint16_t data_ = 0, status_ = 0, control_ = 0;
  phase phase_ = phase::idle;

  uint64_t reads_since_write_ = 0;
  uint8_t last_control_ = 0;
  bool after_control_write_ = false;  // the access before was a control write
  bool after_data_write_ = false;     // the write before was to the data register
  bool held_data_ = false;            // a data write waiting for what follows
  uint8_t held_value_ = 0;
  uint64_t held_reads_ = 0;

  int attempts_ = 0;
  bool attempt_old_ = true;
  uint64_t attempt_reads_ = 0;
  int pulses_ = 0, releases_ = 0;

  bool switch_wrote_ = false;
  nibble nibble_ = nibble::low;
  uint8_t low_ = 0;
  uint8_t last_status_ = 0;
  bool status_seen_ = false;
  uint64_t byte_cost_ = 0;

  bool sent_pending_ = false;  // a byte sent, its answer not yet seen
  uint8_t sent_value_ = 0;
  bool not_taken_ = false;     // the last byte sent was never answered

  // An attempt that fails in its first wait writes no pattern: it shows as
  // an idle control write, reads, then the failure writes.
  bool quiet_attempt_ = false;
  bool quiet_old_ = true;
  uint64_t quiet_reads_ = 0;

  uint64_t sent_bytes_ = 0, sent_accesses_ = 0;
  uint64_t received_bytes_ = 0, received_accesses_ = 0;
};

}  // namespace

namespace {

// At least one hexadecimal digit, at most `most`; false otherwise.
bool hex_field(const char*& p, int most, unsigned& value) {
  value = 0;
  int digits = 0;
  for (; std::isxdigit((unsigned char)*p); ++p, ++digits) {
    if (digits == most) return false;
    value = value * 16 + unsigned(std::isdigit((unsigned char)*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
  }
  return digits > 0;
}

}  // namespace

bool parse_trace_line(const std::string& line, trace_access& access) {
  const char* p = line.c_str();
  char kind = *p;
  unsigned address = 0, value = 0;
  if ((kind != 'r' && kind != 'w') || p[1] != ' ') return false;
  p += 2;
  if (!hex_field(p, 4, address) || *p++ != ' ') return false;
  const char* value_at = p;
  if (!hex_field(p, 2, value) || p - value_at != 2) return false;
  uint64_t count = 1;
  if (kind == 'r' && p[0] == ' ' && p[1] == '*') {
    p += 2;
    if (!std::isdigit((unsigned char)*p)) return false;
    count = 0;
    for (; std::isdigit((unsigned char)*p); ++p) {
      if (count > (UINT64_MAX - 9) / 10) return false;
      count = count * 10 + uint64_t(*p - '0');
    }
  }
  if (*p != 0 || count == 0) return false;
  access = {kind, uint16_t(address), uint8_t(value), count};
  return true;
}

namespace {

// Begins each line told with the span of trace lines it comes from: those
// read since the line before it was told ("12-40: ", or "12: " for one).
class spans final : public std::streambuf {
 public:
  explicit spans(std::ostream& out) : out_(out) {}
  void at(size_t line) { current_ = line; }
  void whole_trace() {  // every line from here on comes from all of it
    whole_ = true;
    first_ = 1;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (line_start_) {
      size_t first = first_ < current_ ? first_ : current_;
      out_ << first;
      if (first != current_) out_ << '-' << current_;
      out_ << ": ";
      line_start_ = false;
    }
    out_.put(char(c));
    if (c == '\n') {
      line_start_ = true;
      first_ = whole_ ? 1 : current_ + 1;
    }
    return c;
  }

 private:
  std::ostream& out_;
  size_t first_ = 1, current_ = 1;
  bool line_start_ = true;
  bool whole_ = false;
};

}  // namespace

size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base) {
  spans span(out);
  std::ostream told(&span);
  link_decoder link(told, base);
  std::string line;
  trace_access access;
  size_t number = 1;
  for (; std::getline(in, line); ++number) {
    span.at(number);
    if (line.rfind("# ", 0) == 0) {
      told << line.substr(2) << "\n";  // what the emulated unit said
      continue;
    }
    if (!parse_trace_line(line, access)) return number;
    link.feed(access);
  }
  span.at(number > 1 ? number - 1 : 1);
  link.finish_exchange();
  span.whole_trace();  // the figures are of all of it
  link.summary();
  return 0;
}

}  // namespace nelvo
