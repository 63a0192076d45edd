// The faults an old cable has, on the emulated one: a line held at a level
// (a short to ground or to the supply: both ends see it), a broken wire
// (the end that drives the line sees its own level, the far end what its
// pull-up gives, high), two wires exchanged between the connectors (each
// far end sees the other line's level, each near end its own). A line is
// in one fault at most.
#pragma once
#include <array>
#include <cstdint>

#include "lines/lines.h"

namespace nelvo {

// Which end drives a line, as a cable's faults go: the PC's lines (the data
// lines, nStrobe, nInit), the unit's status lines, and the open-collector
// lines the unit pulls (in old mode its answer and handshake lines).
enum class line_side : uint8_t { pc, unit_status, unit_pull };

constexpr line_side side_of(const lines::line& l) {
  if (l.in == lines::reg::status) return line_side::unit_status;
  return lines::open_collector(l) ? line_side::unit_pull : line_side::pc;
}

struct cable_faults {
  enum class kind : uint8_t { none, held_low, held_high, open, crossed };
  struct fault {
    kind is = kind::none;
    int with = -1;  // crossed: the other line, by its place in lines::all
  };
  std::array<fault, lines::all.size()> on{};

  static constexpr int at(const lines::line& l) { return lines::index_of(l); }
  const fault& of(const lines::line& l) const { return on[size_t(at(l))]; }
  bool any() const {
    for (const fault& f : on)
      if (f.is != kind::none) return true;
    return false;
  }
  // Each false when the line (or one of the two) is in a fault already.
  bool hold(const lines::line& l, bool high) { return set(at(l), {high ? kind::held_high : kind::held_low}); }
  bool open(const lines::line& l) { return set(at(l), {kind::open}); }
  bool cross(const lines::line& a, const lines::line& b) {
    if (on[size_t(at(a))].is != kind::none || on[size_t(at(b))].is != kind::none) return false;
    on[size_t(at(a))] = {kind::crossed, at(b)};
    on[size_t(at(b))] = {kind::crossed, at(a)};
    return true;
  }

  // The level the far end of line l sees, given the level each end drives
  // on each line (driven: by place in lines::all). The near end of a held
  // line sees the held level too; an open one, its own.
  template <class level_of>
  bool far_level(const lines::line& l, level_of&& driven) const {
    const fault& f = of(l);
    switch (f.is) {
      case kind::held_low: return false;
      case kind::held_high: return true;
      case kind::open: return true;  // the far end's pull-up
      case kind::crossed: return driven(lines::all[size_t(f.with)]);
      case kind::none: break;
    }
    return driven(l);
  }

 private:
  bool set(int line, fault f) {
    if (on[size_t(line)].is != kind::none) return false;
    on[size_t(line)] = f;
    return true;
  }
};

}  // namespace nelvo
