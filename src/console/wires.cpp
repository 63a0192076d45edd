#include "console/wires.h"

#include "console/inventory.h"

namespace nelvo {

namespace {

using lines::fault_kind;

// The lines that carry a byte one way, in the order of the bits they
// carry: the data lines up, the nibble lines down.
std::vector<int> byte_lines(bool down) {
  std::vector<int> each;
  for (int bit = 0; bit < (down ? 4 : 8); ++bit) each.push_back(lines::index_of(lines::carrier_of(bit, !down)));
  return each;
}

const char* name_of(int line) { return lines::all[size_t(line)].name; }

}  // namespace

std::vector<wire_candidate> byte_faults() {
  std::vector<wire_candidate> all = {sound_cable};
  for (bool down : {true, false}) {
    const std::vector<int> each = byte_lines(down);
    for (int l : each) {
      all.push_back({{fault_kind::held_low, l}, down});
      all.push_back({{fault_kind::held_high, l}, down});
    }
    for (size_t a = 0; a < each.size(); ++a)
      for (size_t b = a + 1; b < each.size(); ++b) all.push_back({{fault_kind::crossed, each[a], each[b]}, down});
  }
  return all;
}

uint8_t through(const wire_candidate& c, uint8_t byte) {
  return c.down ? lines::through_nibble_lines(c.fault, byte) : lines::through_data_lines(c.fault, byte);
}

std::string fault_words(const wire_candidate& c) {
  const lines::wire_fault& f = c.fault;
  if (f.is == fault_kind::none) return "no fault";
  const std::string name = name_of(f.on);
  if (f.is == fault_kind::crossed) return name + " and " + name_of(f.with) + " are crossed";
  const bool high = f.is != fault_kind::held_low;
  // A nibble line the PC reads; a data line the unit reads, which the PC
  // reads back as written when the wire is broken.
  if (c.down) return name + " reads " + (high ? "high" : "low") + " in every nibble: " + (high ? "held high, or open" : "held low");
  return name + " does not reach the unit " + (high ? "low: open, or held high" : "high: held low");
}

std::string pattern_missed(uint8_t pattern) {
  std::vector<std::string> low, high;
  for (int l : byte_lines(false)) (pattern & lines::all[size_t(l)].bit ? high : low).push_back(name_of(l));
  return "one of " + listed(low) + " reached the unit high where driven low, one of " + listed(high) +
         " low where driven high, or two of them crossed";
}

std::vector<std::string> one_level_nibble_lines(uint8_t any_high, uint8_t all_high) {
  std::vector<std::string> one;
  for (int l : byte_lines(true)) {
    const lines::line& line = lines::all[size_t(l)];
    // Its bit in the low nibble and in the high one.
    const uint8_t bits = uint8_t(lines::nibble_of(line.bit) | lines::nibble_of(line.bit) << 4);
    if (!(any_high & bits)) one.push_back(std::string(line.name) + " only low");
    else if ((all_high & bits) == bits) one.push_back(std::string(line.name) + " only high");
  }
  return one;
}

}  // namespace nelvo
