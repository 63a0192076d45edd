/*
 * Draws an SVG picture of how long waits took against their budgets, written straight to the
 * stream as it is worked out. write_plot picks one horizontal scale from the largest budget and
 * stacks a row for each entry; kind_row first scans its counts for the tallest bar, then draws the
 * bars, the budget mark and both axes. The scale is shared by the whole picture, so columns line
 * up between rows, while the heights are worked out afresh for each row.
 */
#include "analyzer/plot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "text/grouped.h"

namespace nelvo {

namespace {

// The picture's frame: a row a kind of wait, the bars between left and
// right, the count axis right of them.
constexpr double width = 1010, left = 330, right = 930, row = 130, top = 50, bar_room = 70;

// Where a count of reads stands: powers of two evenly apart, 0 at the left,
// four times the largest budget at the right.
struct scale {
  // Must be above 0, as x divides by it; write_plot gives at least log2(5).
  double most;  // log2 of the right end
  // The + 1 puts 0 reads at log2(1) = 0, the left edge. With a largest budget of 1000, most is
  // log2(4001), about 11.97, so 1 read stands at 330 + 600 / 11.97, about 380.1. Counts beyond the
  // right end are held at it.
  double x(double reads) const { return left + (right - left) * std::min(1.0, std::log2(reads + 1) / most); }
};

// One decimal for positions that come out of logarithms, and for small ratios in margin.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Text as SVG holds it.
std::string escaped(const std::string& text) {
  std::string out;
  // std::string(1, c) gives the whole chain of choices one type; a bare char would not go with the
  // literals.
  for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// What one of the kind's units is: a read, or a pass of check_sync.
std::string one(const wait_answers& k) { return k.unit == "passes" ? "pass" : "read"; }

// How far the slowest answer stayed from the budget, in words that hold
// for an answer that missed nothing and for waits that ran out.
std::string margin(const wait_answers& k) {
  // The order matters: waits that ran out outweigh any answer's margin, and the test for 0 must
  // come before the division.
  if (k.ran_out != 0)
    return text::counted((long long)k.ran_out, "wait", "waits") + " ran out of the budget (red, right of its mark)";
  if (k.most == 0) return "every answer at the first " + one(k);
  if (k.most >= uint64_t(k.budget)) return "no margin: the slowest reached the budget";
  // Ratios of 10 or more lose their fraction: a budget of 1000 over a slowest of 40 gives 25, over
  // 300 it gives 3.3.
  const double times = double(k.budget) / double(k.most);
  return "the budget is " + (times >= 10 ? text::grouped((long long)times) : number(times)) + " times the slowest";
}

// y is the base line of the bars, and the labels hang below it, down to y + 32.
void axis(std::ostream& out, const wait_answers& k, const scale& s, double y) {
  out << "  <line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << right << "\" y2=\"" << y
      << "\" stroke=\"#444\"/>\n";
  // The tick for 0 is written apart, since the loop multiplies by 10 and could never leave 0.
  out << "  <text class=\"tick\" x=\"" << left << "\" y=\"" << y + 18 << "\" font-size=\"11\" text-anchor=\"start\""
        << " data-reads=\"0\">0</text>\n";
  // exp2 undoes the logarithm in s.most: for a largest budget of 1000 the limit is about 4001, so
  // the ticks are 1, 10, 100 and 1000.
  for (double reads = 1; reads <= std::exp2(s.most); reads *= 10) {
    const std::string x = number(s.x(reads));
    out << "  <line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x << "\" y2=\"" << y + 5 << "\" stroke=\"#444\"/>\n"
        << "  <text class=\"tick\" x=\"" << x << "\" y=\"" << y + 18 << "\" font-size=\"11\" text-anchor=\"middle\""
        << " data-reads=\"" << (uint64_t)reads << "\">" << text::grouped((long long)reads) << "</text>\n";
  }
  out << "  <text x=\"" << right << "\" y=\"" << y + 32 << "\" font-size=\"11\" text-anchor=\"end\">" << escaped(k.unit)
      << " a wait took</text>\n";
}

// The bars' heights: the count on a logarithmic scale, up to the tallest.
struct heights {
  // At least 1, or of would divide by log2(1) = 0.
  uint64_t tallest;
  double of(uint64_t count) const {
    // With a tallest of 1023, a count of 31 gets 70 * 5 / 10 = 35 and the tallest the full 70. The
    // floor of 2 keeps a lone wait visible beside huge counts.
    return std::max(2.0, bar_room * std::log2(double(count) + 1) / std::log2(double(tallest) + 1));
  }
};

// The count axis, right of the bars: 1, 10, 100 ... up to the tallest bar.
void count_axis(std::ostream& out, const heights& h, double base) {
  const double x = right + 8;
  out << "  <line class=\"count-axis\" x1=\"" << x << "\" y1=\"" << number(base - bar_room) << "\" x2=\"" << x
      << "\" y2=\"" << base << "\" stroke=\"#444\"/>\n";
  for (uint64_t count = 1; count <= h.tallest; count *= 10) {
    // The same heights as the bars use, so a tick is level with the top of a bar of that count.
    // SVG's y grows downwards, hence the subtraction.
    const std::string y = number(base - h.of(count));
    out << "  <line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 4 << "\" y2=\"" << y << "\" stroke=\"#444\"/>\n"
        << "  <text class=\"count\" x=\"" << x + 7 << "\" y=\"" << y << "\" font-size=\"10\" dominant-baseline=\"middle\""
        << " data-count=\"" << count << "\">" << text::grouped((long long)count) << "</text>\n";
  }
  out << "  <text x=\"" << x << "\" y=\"" << number(base - bar_room - 6) << "\" font-size=\"10\">waits</text>\n";
}

// A bar for the waits of one power of two of reads: answered (blue), or
// ran out (red).
void bar(std::ostream& out, const wait_answers& k, const scale& s, const heights& h, double base, size_t w,
         uint64_t count, bool ran_out) {
  // Column w covers the counts of bit width w, from 2^(w-1) up to but without 2^w: w = 4 is 8 to
  // 15, and w = 0 is 0 alone.
  const double from = w == 0 ? 0 : std::exp2(double(w - 1)), to = w == 0 ? 1 : std::exp2(double(w));
  // The 1 taken off leaves a gap before the next column. Where both ends are held at the right
  // edge the difference is -1, so the width below is kept to at least 1.
  const double x0 = s.x(from), x1 = s.x(to) - 1, height = h.of(count);
  out << "  <rect class=\"" << (ran_out ? "ran-out" : "answers") << "\" x=\"" << number(x0) << "\" y=\""
      << number(base - height) << "\" width=\"" << number(std::max(1.0, x1 - x0)) << "\" height=\"" << number(height)
      << "\" fill=\"" << (ran_out ? "#d03030" : "#3a7bd5") << "\" data-from=\"" << (uint64_t)from << "\" data-count=\""
      << count << "\"><title>" << text::grouped((long long)count)
      << (ran_out ? (count == 1 ? " wait ran out after " : " waits ran out after ")
                  : (count == 1 ? " answer of " : " answers of "))
      << text::grouped((long long)from) << " to " << text::grouped((long long)to - 1) << " " << escaped(k.unit)
      << "</title></rect>\n";
}

// Takes y0 as the row's top; everything is placed from it, and the lowest label ends at y0 + 112,
// inside the 130 a row has.
void kind_row(std::ostream& out, const wait_answers& k, const scale& s, double y0) {
  // Indexed by the same w as by_width in both loops, so the two arrays must agree in length and in
  // what a column means.
  const std::array<uint64_t, 65>& out_of_budget = k.ran_out_by_width;
  // tallest starts at 1 so that a row without counts still has a valid height scale.
  uint64_t answers = 0, tallest = 1;
  for (size_t w = 0; w < k.by_width.size(); ++w) {
    answers += k.by_width[w];
    // Answered and run-out waits share one height scale, so blue and red bars can be compared.
    tallest = std::max({tallest, k.by_width[w], out_of_budget[w]});
  }
  const heights h{tallest};
  const double base = y0 + bar_room + 10;
  out << " <g class=\"wait\" data-what=\"" << escaped(k.what) << "\" data-answers=\"" << answers
      << "\" data-ran-out=\"" << k.ran_out << "\">\n"
      << "  <text x=\"10\" y=\"" << y0 + 30 << "\" font-size=\"15\" font-weight=\"bold\">" << escaped(k.what)
      << "</text>\n"
      << "  <text x=\"10\" y=\"" << y0 + 50 << "\" font-size=\"12\">"
      << (answers ? text::counted((long long)answers, "answer", "answers") + "; the slowest " +
                        text::grouped((long long)k.most) + " " + escaped(k.unit)
                  : std::string("no answer"))
      << "</text>\n"
      << "  <text class=\"margin\" x=\"10\" y=\"" << y0 + 68 << "\" font-size=\"12\">" << margin(k) << "</text>\n";
  for (size_t w = 0; w < k.by_width.size(); ++w) {
    if (k.by_width[w]) bar(out, k, s, h, base, w, k.by_width[w], false);
    // Painted after the blue bar of the same column, and so over it, as both stand on the same
    // base line.
    if (out_of_budget[w]) bar(out, k, s, h, base, w, out_of_budget[w], true);
  }
  // Placed by the bars' own scale, so a kind with a smaller budget has its mark further left than
  // the largest one's.
  const std::string bx = number(s.x(double(k.budget)));
  out << "  <line class=\"budget\" x1=\"" << bx << "\" y1=\"" << y0 + 5 << "\" x2=\"" << bx << "\" y2=\"" << base
      << "\" stroke=\"#d03030\" stroke-width=\"2\" data-budget=\"" << k.budget << "\"/>\n"
      << "  <text class=\"budget\" x=\"" << bx << "\" y=\"" << y0 + 2 << "\" font-size=\"12\" fill=\"#d03030\" "
      << "text-anchor=\"end\">budget " << text::grouped(k.budget) << " " << escaped(k.unit) << "</text>\n";
  axis(out, k, s, base);
  count_axis(out, h, base);
  out << " </g>\n";
}

}  // namespace

void write_plot(std::ostream& out, const std::vector<wait_answers>& kinds) {
  // Starting at 1 keeps the scale above 0 even when there are no kinds.
  long budget = 1;
  for (const wait_answers& k : kinds) budget = std::max(budget, k.budget);
  // Four times the budget is about two more columns right of the largest budget's mark, room for
  // waits that ran out.
  const scale s{std::log2(4.0 * double(budget) + 1)};
  // Three kinds make 50 + 3 * 130 + 20 = 460; with none, one row is still kept for the line that
  // says so.
  const double height = top + row * double(std::max<size_t>(kinds.size(), 1)) + 20;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n"
      << " <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << " <text x=\"10\" y=\"28\" font-size=\"18\">The unit's answers: reads each took, by powers of two, beside "
         "each wait's budget, and the waits that ran out</text>\n";
  if (kinds.empty()) out << " <text x=\"10\" y=\"" << top + 30 << "\" font-size=\"14\">no wait in the trace</text>\n";
  for (size_t i = 0; i < kinds.size(); ++i) kind_row(out, kinds[i], s, top + row * double(i));
  out << "</svg>\n";
}

}  // namespace nelvo
