/*
 * Draws an SVG with one row for each kind of wait: a text summary, bars for the counts of reads, a
 * red budget line and an axis. write_plot first finds the largest budget, because a single scale
 * made from it serves all the rows and keeps them comparable by eye. Elements go straight to the
 * stream in document order, so kind_row has to total the answers and find the tallest bar before
 * it writes its first element.
 */
#include "analyzer/plot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "text/grouped.h"

namespace nelvo {

namespace {

// The picture's frame: a row a kind of wait, the bars between left and right.
constexpr double width = 960, left = 330, right = 930, row = 120, top = 50, bar_room = 70;

// Where a count of reads stands: powers of two evenly apart, 0 at the left,
// four times the largest budget at the right.
struct scale {
  double most;  // log2 of the right end
  // The 1 added to reads puts 0 at the left end, where a bare logarithm would be minus infinity.
  // With a largest budget of 1000, most is log2(4001), about 11.97, and 1000 reads stand at 330 +
  // 600 * 9.97 / 11.97, about 829.8.
  double x(double reads) const { return left + (right - left) * std::log2(reads + 1) / most; }
};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Text as SVG holds it.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// How far the slowest answer stayed from the budget.
std::string margin(const wait_answers& k) {
  // The floor of 1 keeps a slowest answer of 0 reads from dividing by zero. For a budget of 1000,
  // a slowest of 300 gives "3.3" and a slowest of 30 gives "33", the fraction being cut off from
  // 10 up.
  const double times = double(k.budget) / double(std::max<uint64_t>(k.most, 1));
  if (k.most >= uint64_t(k.budget)) return "no margin: the slowest reached the budget";
  return "the budget is " + (times >= 10 ? text::grouped((long long)times) : number(times)) + " times the slowest";
}

void axis(std::ostream& out, const scale& s, double y) {
  out << "  <line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << right << "\" y2=\"" << y
      << "\" stroke=\"#444\"/>\n";
  // Ticks stand at 1, 10, 100 and so on up to the right end, which is four times the largest
  // budget plus 1; for a budget of 1000 the last is 1,000 itself.
  for (double reads = 1; reads <= std::exp2(s.most); reads *= 10) {
    const std::string x = number(s.x(reads));
    out << "  <line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x << "\" y2=\"" << y + 5 << "\" stroke=\"#444\"/>\n"
        << "  <text x=\"" << x << "\" y=\"" << y + 18 << "\" font-size=\"11\" text-anchor=\"middle\">"
        << text::grouped((long long)reads) << "</text>\n";
  }
}

void kind_row(std::ostream& out, const wait_answers& k, const scale& s, double y0) {
  // tallest starts at 1, so the divisor log2(tallest + 1) of the bar heights is at least 1 even
  // when no answer was counted.
  uint64_t answers = 0, tallest = 1;
  for (uint64_t n : k.by_width) {
    answers += n;
    tallest = std::max(tallest, n);
  }
  const double base = y0 + bar_room + 10;
  out << " <g class=\"wait\" data-what=\"" << escaped(k.what) << "\" data-answers=\"" << answers << "\">\n"
      << "  <text x=\"10\" y=\"" << y0 + 30 << "\" font-size=\"15\" font-weight=\"bold\">" << escaped(k.what)
      << "</text>\n"
      << "  <text x=\"10\" y=\"" << y0 + 50 << "\" font-size=\"12\">" << text::grouped((long long)answers)
      << (answers == 1 ? " answer" : " answers") << "; the slowest " << text::grouped((long long)k.most) << " "
      << escaped(k.unit) << "</text>\n"
      << "  <text x=\"10\" y=\"" << y0 + 68 << "\" font-size=\"12\">" << margin(k) << "</text>\n";
  // A bar a power of two: its height the count on a logarithmic scale.
  for (size_t w = 0; w < k.by_width.size(); ++w) {
    if (k.by_width[w] == 0) continue;
    // Slot 0 holds the answers of 0 reads, and slot w those of 2^(w-1) to 2^w - 1: slot 4 covers 8
    // to 15. to is therefore exclusive, and the title takes 1 off it.
    const double from = w == 0 ? 0 : std::exp2(double(w - 1)), to = w == 0 ? 1 : std::exp2(double(w));
    // The pixel taken off leaves a gap between neighbouring bars.
    const double x0 = s.x(from), x1 = s.x(to) - 1;
    // The logarithm keeps rare counts visible beside common ones: with a tallest of 1000, a count
    // of 30 is still about 35 of the 70 units high. SVG's y grows downward, so the bar starts at
    // base - h.
    const double h = std::max(2.0, bar_room * std::log2(double(k.by_width[w]) + 1) / std::log2(double(tallest) + 1));
    out << "  <rect class=\"answers\" x=\"" << number(x0) << "\" y=\"" << number(base - h) << "\" width=\""
        << number(std::max(1.0, x1 - x0)) << "\" height=\"" << number(h) << "\" fill=\"#3a7bd5\" data-from=\""
        << (uint64_t)from << "\" data-count=\"" << k.by_width[w] << "\"><title>" << text::grouped((long long)k.by_width[w])
        << " answers of " << text::grouped((long long)from) << " to " << text::grouped((long long)to - 1)
        << " " << escaped(k.unit) << "</title></rect>\n";
  }
  const std::string bx = number(s.x(double(k.budget)));
  out << "  <line class=\"budget\" x1=\"" << bx << "\" y1=\"" << y0 + 5 << "\" x2=\"" << bx << "\" y2=\"" << base
      << "\" stroke=\"#d03030\" stroke-width=\"2\" data-budget=\"" << k.budget << "\"/>\n"
      << "  <text class=\"budget\" x=\"" << bx << "\" y=\"" << y0 + 2 << "\" font-size=\"12\" fill=\"#d03030\" "
      << "text-anchor=\"end\">budget " << text::grouped(k.budget) << " " << escaped(k.unit) << "</text>\n";
  axis(out, s, base);
  out << " </g>\n";
}

}  // namespace

void write_plot(std::ostream& out, const std::vector<wait_answers>& kinds) {
  // Starting at 1 keeps the scale's divisor above zero when there are no kinds or no budget is
  // positive.
  long budget = 1;
  for (const wait_answers& k : kinds) budget = std::max(budget, k.budget);
  const scale s{std::log2(4.0 * double(budget) + 1)};
  // An empty list still gets the height of one row, which holds the message that no wait was
  // answered.
  const double height = top + row * double(std::max<size_t>(kinds.size(), 1)) + 20;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n"
      << " <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << " <text x=\"10\" y=\"28\" font-size=\"18\">The unit's answers: reads each took, by powers of two, beside "
         "each wait's budget</text>\n";
  if (kinds.empty()) out << " <text x=\"10\" y=\"" << top + 30 << "\" font-size=\"14\">no wait was answered</text>\n";
  for (size_t i = 0; i < kinds.size(); ++i) kind_row(out, kinds[i], s, top + row * double(i));
  out << "</svg>\n";
}

}  // namespace nelvo
