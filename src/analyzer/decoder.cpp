#include "analyzer/decoder.h"

#include <cstring>

#include "analyzer/link_decoder.h"
#include "analyzer/spans.h"
#include "text/shown.h"

namespace nelvo {

trace_decoder::trace_decoder(std::ostream& out, uint16_t base, exchange_listener* exchanges)
    : span_(std::make_unique<spans>(out)),
      told_(std::make_unique<std::ostream>(out.rdbuf() ? span_.get() : nullptr)),
      link_(std::make_unique<link_decoder>(*told_, base)) {
  link_->listen(exchanges);
}

trace_decoder::~trace_decoder() = default;

// An access is taken once the line after it has been seen, which may tell
// the time at its end.
bool trace_decoder::line(const std::string& text) {
  ++number_;
  uint64_t ns = 0;
  if (parse_trace_time(text, ns)) {
    if (pending_) {
      timed_ = true;
      ns_ = ns;
    }
    return true;
  }
  if (pending_) take();
  pending_ = false;
  if (text.rfind("# ", 0) == 0) return note(text.substr(2)), true;
  trace_access access;
  if (!parse_trace_line(text, access)) return false;
  access_ = access;
  access_line_ = number_;
  pending_ = true;
  timed_ = false;
  return true;
}

// A note: what the emulated unit said, or what the check did, told made
// safe; the check's own accesses (between its "check's own: WHAT" and
// "check's own ends") are no part of the link, and told as the check's.
void trace_decoder::note(const std::string& text) {
  constexpr const char* own = "check's own: ";
  if (text.starts_with(own)) {
    own_ = text.substr(std::strlen(own));
    link_->own(true);
    return;
  }
  span_->at(number_, accesses_);
  if (text == "check's own ends") {
    *told_ << "the check's own: " << text::shown(own_.c_str()) << "\n";
    link_->own(false);
    return;
  }
  *told_ << text::shown(text.c_str()) << "\n";
}

// The access held back, now that the line after it has told its time or none.
void trace_decoder::take() {
  accesses_ = saturated_sum(accesses_, access_.count);
  span_->at(access_line_, accesses_);
  if (timed_) span_->ends_at(ns_);
  link_->feed(access_);
}

void trace_decoder::finish() {
  if (pending_) take();
  pending_ = false;
  span_->at(number_ > 0 ? number_ : 1, accesses_);
  link_->finish();
  span_->whole_trace();  // the figures are of all of it
  link_->summary();
}

std::vector<wait_answers> trace_decoder::answers() const { return link_->answers(); }

size_t decode_trace(std::istream& in, std::ostream& out, uint16_t base, const decoded& also) {
  trace_decoder decoder(out, base, also.exchanges);
  std::string line;
  size_t number = 0;
  for (line_got got; (got = read_line(in, line)) != line_got::end;) {
    ++number;
    if (got == line_got::too_long || !decoder.line(line)) return number;
  }
  decoder.finish();
  if (also.answers) *also.answers = decoder.answers();
  return 0;
}

}  // namespace nelvo
