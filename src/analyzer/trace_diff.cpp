/*
 * Finds the first point where two recorded traces differ and puts it in one sentence.
 * compare_exchanges pairs the exchanges by position and hands each pair to within, which returns
 * an empty string when they agree. Only when the shared exchanges all agree does the number of
 * exchanges matter, so the earliest difference is the one told.
 */
#include "analyzer/trace_diff.h"

#include <cstdio>

#include "text/grouped.h"

namespace nelvo {

namespace {

std::string value_of(const crossed_byte& b) {
  char text[32];
  // Printable ASCII also shows its character, as in 0x41 'A'. The shorter format leaves the second
  // argument unused, which printf allows.
  std::snprintf(text, sizeof text, b.value >= 0x20 && b.value < 0x7F ? "0x%02x '%c'" : "0x%02x", b.value, b.value);
  return text;
}

// "byte 3 of the name field, from the PC"
std::string place_of(const crossed_byte& b) {
  return "byte " + text::grouped((long long)b.offset + 1) + " of " + b.part + (b.from_pc ? ", from the PC" : ", from the unit");
}

const char* mode_of(const exchange& e) { return e.new_mode ? "new mode" : "old mode"; }

std::string exchange_name(size_t k, const exchange& e) {
  return "exchange " + std::to_string(k + 1) + " (" + mode_of(e) + ")";
}

std::string ending_of(const exchange& e) { return e.ended.empty() ? "no timeout" : e.ended; }

// The first difference within exchange k, or "".
std::string within(size_t k, const exchange& x, const exchange& y, const std::string& a, const std::string& b) {
  const std::string title = exchange_name(k, x) + ": ";
  // Checked first, as title names only the mode of x and so fits both sides only once the modes
  // are equal.
  if (x.new_mode != y.new_mode)
    return "exchange " + std::to_string(k + 1) + ": " + mode_of(x) + " in " + a + ", " + mode_of(y) + " in " + b;
  for (size_t i = 0; i < x.bytes.size() && i < y.bytes.size(); ++i) {
    const crossed_byte &p = x.bytes[i], &q = y.bytes[i];
    // Bytes at the same place can differ only in value; once the places differ, the exchanges have
    // taken different paths and both places are told.
    if (p.part == q.part && p.offset == q.offset && p.from_pc == q.from_pc) {
      if (p.value != q.value) return title + place_of(p) + ": " + value_of(p) + " in " + a + ", " + value_of(q) + " in " + b;
      continue;
    }
    return title + place_of(p) + " (" + value_of(p) + ") in " + a + " where " + b + " has " + place_of(q) + " (" +
           value_of(q) + ")";
  }
  if (x.bytes.size() != y.bytes.size()) {
    const bool a_longer = x.bytes.size() > y.bytes.size();
    const exchange& longer = a_longer ? x : y;
    // The length of the shorter exchange is the index of the first byte that only the longer one
    // has.
    const crossed_byte& next = longer.bytes[std::min(x.bytes.size(), y.bytes.size())];
    return title + (a_longer ? b : a) + " ends after " + text::grouped((long long)std::min(x.bytes.size(), y.bytes.size())) +
           " bytes (" + ending_of(a_longer ? y : x) + "); " + (a_longer ? a : b) + " goes on with " + place_of(next) +
           " (" + value_of(next) + ")";
  }
  // Reached when the bytes are all equal: one side may still have timed out, or both at different
  // steps or after different numbers of reads.
  if (x.ended != y.ended) return title + ending_of(x) + " in " + a + ", " + ending_of(y) + " in " + b;
  return "";
}

}  // namespace

std::string compare_exchanges(const std::vector<exchange>& a, const std::vector<exchange>& b,
                              const std::string& name_a, const std::string& name_b, bool& differ) {
  // Set first, so that each early return below reports a difference; it is cleared only after all
  // the checks have passed.
  differ = true;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    if (std::string d = within(k, a[k], b[k], name_a, name_b); !d.empty()) return d + "\n";
  if (a.size() != b.size()) {
    const bool a_more = a.size() > b.size();
    // The number of shared exchanges is also the index of the first extra one: with 3 against 2, k
    // is 2, told as exchange 3, and the other trace "has 2 exchanges".
    const size_t k = std::min(a.size(), b.size());
    const exchange& extra = a_more ? a[k] : b[k];
    return exchange_name(k, extra) + ": only in " + (a_more ? name_a : name_b) + " (" +
           (extra.bytes.empty() ? "no byte crossed" : "its first " + place_of(extra.bytes[0]) + ", " + value_of(extra.bytes[0])) +
           "); " + (a_more ? name_b : name_a) + " has " + std::to_string(k) + (k == 1 ? " exchange\n" : " exchanges\n");
  }
  differ = false;
  size_t bytes = 0;
  // Counting a alone is enough, since b has been found to hold the same bytes.
  for (const exchange& e : a) bytes += e.bytes.size();
  return "the traces agree: " + std::to_string(a.size()) + (a.size() == 1 ? " exchange, " : " exchanges, ") +
         text::grouped((long long)bytes) + " bytes\n";
}

}  // namespace nelvo
