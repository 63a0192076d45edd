#include "analyzer/trace_diff.h"

#include <cstdio>
#include <deque>
#include <ostream>

#include "analyzer/decoder.h"
#include "lines/lines.h"
#include "text/grouped.h"

namespace nelvo {

namespace {

// What one trace told, in order: an exchange begun, a byte, an exchange
// ended; or the trace's end.
struct told {
  enum class kind { begins, crossed, ends, end_of_trace } what = kind::end_of_trace;
  bool new_mode = false;
  crossed_byte byte;
  std::string how;
};

// One trace, decoded as far as the comparison asks.
class side final : public exchange_listener {
 public:
  side(std::istream& in, uint16_t base) : in_(in), nowhere_(nullptr), decoder_(nowhere_, base, this) {}

  void begins(bool new_mode) override {
    told& t = queue_.emplace_back();
    t.what = told::kind::begins;
    t.new_mode = new_mode;
  }
  void crossed(const crossed_byte& byte) override {
    told& t = queue_.emplace_back();
    t.what = told::kind::crossed;
    t.byte = byte;
  }
  void ends(const std::string& how) override {
    told& t = queue_.emplace_back();
    t.what = told::kind::ends;
    t.how = how;
  }

  // The next thing told, k places ahead; lines are read until it is there.
  const told& peek(size_t k = 0) {
    while (queue_.size() <= k && !ended_) read_line();
    if (queue_.size() <= k) return end_;
    return queue_[k];
  }
  void pop() {
    if (!queue_.empty()) queue_.pop_front();
  }
  size_t bad_line() const { return bad_; }

 private:
  void read_line() {
    const line_got got = nelvo::read_line(in_, text_);
    if (got == line_got::end) {
      decoder_.finish();
      ended_ = true;
      return;
    }
    ++number_;
    if (got == line_got::too_long || !decoder_.line(text_)) {
      bad_ = number_;
      ended_ = true;
    }
  }

  std::istream& in_;
  std::string text_;  // the line read last
  std::ostream nowhere_;
  trace_decoder decoder_;
  std::deque<told> queue_;
  bool ended_ = false;
  size_t number_ = 0, bad_ = 0;
  const told end_;  // the trace's end
};

std::string value_of(const crossed_byte& b) {
  char text[32];
  // Printable ASCII also shows its character, as in 0x41 'A'. The shorter format leaves the second
  // argument unused, which printf allows.
  std::snprintf(text, sizeof text, b.value >= 0x20 && b.value < 0x7F ? "0x%02x '%c'" : "0x%02x", b.value, b.value);
  return text;
}

// "byte 3 of the name field, from the PC": bytes counted from 0, as
// blocks are.
std::string place_of(const crossed_byte& b) {
  return "byte " + text::grouped((long long)b.offset) + " of " + b.part + (b.from_pc ? ", from the PC" : ", from the unit");
}

// The wires of the bits two values of a byte differ in: "bit 3, D3" for
// the PC's, "bit 3 of the low nibble, nAck" for the unit's.
std::string wires_of(uint8_t differ, bool from_pc) {
  std::string told;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(differ & 1u << bit)) continue;
    if (!told.empty()) told += "; ";
    told += "bit " + std::to_string(from_pc ? bit : bit % 4);
    if (!from_pc) told += bit < 4 ? " of the low nibble" : " of the high nibble";
    told += std::string(", ") + lines::carrier_of(bit, from_pc).name;
  }
  return told;
}

const char* mode_of(bool new_mode) { return new_mode ? "new mode" : "old mode"; }

std::string ending_of(const std::string& how) { return how.empty() ? "it went to its end" : how; }

// The comparison, a thing told at a time from each trace.
class comparison {
 public:
  comparison(side& a, side& b, const std::string& name_a, const std::string& name_b)
      : a_(a), b_(b), name_a_(name_a), name_b_(name_b) {}

  // The first difference, or "" when the two agree to their ends.
  std::string first_difference() {
    for (;;) {
      const told &x = a_.peek(), &y = b_.peek();
      if (a_.bad_line() || b_.bad_line()) return "";
      if (x.what == told::kind::end_of_trace && y.what == told::kind::end_of_trace) return "";
      if (std::string d = compare(x, y); !d.empty()) return d;
      if (x.what == told::kind::begins) {
        ++exchanges_;
        new_mode_ = x.new_mode;
        bytes_in_exchange_ = 0;
      }
      if (x.what == told::kind::crossed) {
        ++bytes_in_exchange_;
        ++bytes_;
      }
      a_.pop();
      b_.pop();
    }
  }

  std::string agreement() const {
    return "the traces agree: " + std::to_string(exchanges_) + (exchanges_ == 1 ? " exchange, " : " exchanges, ") +
           text::counted((long long)bytes_, "byte", "bytes");
  }

 private:
  std::string title() const {
    return "exchange " + std::to_string(exchanges_) + " (" + mode_of(new_mode_) + "): ";
  }

  // One trace has an exchange the other has not: it, and its first byte.
  std::string only_in(side& s, const std::string& in, const std::string& other) {
    const told& begun = s.peek();
    const told& first = s.peek(1);
    return "exchange " + std::to_string(exchanges_ + 1) + " (" + mode_of(begun.new_mode) + "): only in " + in + " (" +
           (first.what == told::kind::crossed ? "its first " + place_of(first.byte) + ", " + value_of(first.byte)
                                              : std::string("no byte crossed")) +
           "); " + other + " has " + std::to_string(exchanges_) + (exchanges_ == 1 ? " exchange" : " exchanges");
  }

  // One exchange goes on where the other ends.
  std::string goes_on(const told& going, const told& ending, bool a_goes_on) {
    return title() + (a_goes_on ? name_b_ : name_a_) + " ends after " +
           text::counted((long long)bytes_in_exchange_, "byte", "bytes") + " (" + ending_of(ending.how) + "); " +
           (a_goes_on ? name_a_ : name_b_) + " goes on with " + place_of(going.byte) + " (" + value_of(going.byte) + ")";
  }

  std::string compare(const told& x, const told& y) {
    using k = told::kind;
    if (x.what == k::begins && y.what == k::begins) {
      if (x.new_mode == y.new_mode) return "";
      return "exchange " + std::to_string(exchanges_ + 1) + ": " + mode_of(x.new_mode) + " in " + name_a_ + ", " +
             mode_of(y.new_mode) + " in " + name_b_;
    }
    if (x.what == k::begins) return only_in(a_, name_a_, name_b_);
    if (y.what == k::begins) return only_in(b_, name_b_, name_a_);
    if (x.what == k::crossed && y.what == k::crossed) {
      const crossed_byte &p = x.byte, &q = y.byte;
      if (p.part == q.part && p.offset == q.offset && p.from_pc == q.from_pc)
        return p.value == q.value ? ""
                                  : title() + place_of(p) + ": " + value_of(p) + " in " + name_a_ + ", " + value_of(q) +
                                        " in " + name_b_ + ": " + wires_of(p.value ^ q.value, p.from_pc);
      return title() + place_of(p) + " (" + value_of(p) + ") in " + name_a_ + " where " + name_b_ + " has " +
             place_of(q) + " (" + value_of(q) + ")";
    }
    if (x.what == k::crossed) return goes_on(x, y, true);
    if (y.what == k::crossed) return goes_on(y, x, false);
    if (x.what == k::ends && y.what == k::ends)
      return x.how == y.how ? "" : title() + ending_of(x.how) + " in " + name_a_ + ", " + ending_of(y.how) + " in " + name_b_;
    return "";  // an end and the end of a trace: told by what comes next
  }

  side &a_, &b_;
  const std::string &name_a_, &name_b_;
  size_t exchanges_ = 0, bytes_ = 0, bytes_in_exchange_ = 0;
  bool new_mode_ = false;
};

}  // namespace

trace_comparison compare_traces(std::istream& a, std::istream& b, const std::string& name_a,
                                const std::string& name_b, uint16_t base) {
  side x(a, base), y(b, base);
  comparison c(x, y, name_a, name_b);
  trace_comparison result;
  const std::string first = c.first_difference();
  if (x.bad_line() || y.bad_line()) {
    result.bad_trace = x.bad_line() ? 0 : 1;
    result.bad_line = x.bad_line() ? x.bad_line() : y.bad_line();
    return result;
  }
  result.differ = !first.empty();
  result.told = (result.differ ? first : c.agreement()) + "\n";
  return result;
}

}  // namespace nelvo
