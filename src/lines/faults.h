// The faults of one wire of a cable, and what each end then sees: a line
// held at a level (a short: both ends see it), a broken wire (the driving
// end sees its own level, the far end what its pull-up gives, high), two
// wires exchanged between the connectors (each far end sees the other
// line's level, each near end its own). The emulated cable is made of
// them, and a check of the cable reasons with them.
#pragma once
#include <cstdint>

#include "lines/lines.h"

namespace nelvo::lines {

enum class fault_kind : uint8_t { none, held_low, held_high, open, crossed };

struct wire_fault {
  fault_kind is = fault_kind::none;
  int on = -1;    // the line, by its place in lines::all
  int with = -1;  // crossed: the other line
  bool operator==(const wire_fault&) const = default;
};

// Which end drives a line, as a cable's faults go: the PC's lines (the data
// lines, nStrobe, nInit), the unit's status lines, and the open-collector
// lines the unit pulls (in old mode its answer and handshake lines).
enum class line_side : uint8_t { pc, unit_status, unit_pull };

constexpr line_side side_of(const line& l) {
  if (l.in == reg::status) return line_side::unit_status;
  return open_collector(l) ? line_side::unit_pull : line_side::pc;
}

// Two lines that may be crossed: of one register, driven from one end.
constexpr bool crossable(const line& a, const line& b) {
  return index_of(a) != index_of(b) && a.in == b.in && side_of(a) == side_of(b);
}

constexpr bool held(fault_kind is) { return is == fault_kind::held_low || is == fault_kind::held_high; }

// The level the far end of line l sees, f being l's fault (none, or one
// that names l), given the level driven on each line at the near end.
template <class level_of>
constexpr bool far_level(const wire_fault& f, const line& l, level_of&& driven) {
  switch (f.is) {
    case fault_kind::held_low: return false;
    case fault_kind::held_high: return true;
    case fault_kind::open: return true;  // the far end's pull-up
    case fault_kind::crossed: return driven(all[size_t(f.on == index_of(l) ? f.with : f.on)]);
    case fault_kind::none: break;
  }
  return driven(l);
}

// Whether a fault names line l.
constexpr bool names(const wire_fault& f, const line& l) {
  return f.is != fault_kind::none && (f.on == index_of(l) || (f.is == fault_kind::crossed && f.with == index_of(l)));
}

// The data byte the unit sees of the byte the PC puts on D0-D7.
constexpr uint8_t through_data_lines(const wire_fault& f, uint8_t byte) {
  uint8_t seen = 0;
  for (const line& l : all)
    if (l.in == reg::data &&
        far_level(names(f, l) ? f : wire_fault{}, l, [&](const line& from) { return bool(byte & from.bit); }))
      seen |= l.bit;
  return seen;
}

// The byte the PC takes of a byte the unit sends as two nibbles on nError,
// Select, PE and nAck (bit 0 and 4 on nError, ... bit 3 and 7 on nAck).
constexpr uint8_t through_nibble_lines(const wire_fault& f, uint8_t byte) {
  uint8_t taken = 0;
  for (int half = 0; half < 2; ++half) {
    const unsigned nibble = unsigned(byte >> (4 * half)) & 0x0F;
    const uint8_t levels = nibble_to_status(nibble);
    uint8_t seen = 0;
    for (const line& l : all)
      if (l.in == reg::status && (l.bit & nibble_lines) &&
          far_level(names(f, l) ? f : wire_fault{}, l, [&](const line& from) { return bool(levels & from.bit); }))
        seen |= l.bit;
    taken |= uint8_t(nibble_of(seen) << (4 * half));
  }
  return taken;
}

}  // namespace nelvo::lines
