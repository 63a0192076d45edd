// The faults of the emulated cable (lines/faults.h): a line held at a
// level, a broken wire, two wires exchanged; a line in one fault at most.
#pragma once
#include <array>

#include "lines/faults.h"
#include "lines/lines.h"

namespace nelvo {

struct cable_faults {
  using kind = lines::fault_kind;
  // By line, in the order of lines::all: the fault that names it.
  std::array<lines::wire_fault, lines::all.size()> on{};

  static constexpr int at(const lines::line& l) { return lines::index_of(l); }
  const lines::wire_fault& of(const lines::line& l) const { return on[size_t(at(l))]; }
  // Each false when the line (or one of the two) is in a fault already.
  bool hold(const lines::line& l, bool high) { return set({high ? kind::held_high : kind::held_low, at(l)}); }
  bool open(const lines::line& l) { return set({kind::open, at(l)}); }
  bool cross(const lines::line& a, const lines::line& b) { return set({kind::crossed, at(a), at(b)}); }

  // The level the far end of line l sees, given the level driven on each
  // line at the near end.
  template <class level_of>
  bool far_level(const lines::line& l, level_of&& driven) const {
    return lines::far_level(of(l), l, driven);
  }

 private:
  bool set(const lines::wire_fault& f) {
    for (int line : {f.on, f.with})
      if (line >= 0 && on[size_t(line)].is != kind::none) return false;
    for (int line : {f.on, f.with})
      if (line >= 0) on[size_t(line)] = f;
    return true;
  }
};

}  // namespace nelvo
