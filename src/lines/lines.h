// The 17 signal lines of the printer-port connector and the register bit
// that each is read or written as. A register bit and its line's level are
// the same except where the port inverts them: strobe, auto-feed and
// select-in on the control register, busy on the status register.
#pragma once
#include <array>
#include <cstdint>

namespace nelvo::lines {

// The register of a line, by its offset from the port's base address.
enum class reg : uint8_t { data = 0, status = 1, control = 2 };

struct line {
  const char* name;  // the connector's name
  reg in;
  uint8_t bit;
  bool inverted;  // the register bit is the opposite of the line's level
  uint8_t pin;    // on the PC's DB-25 connector
};

constexpr line nStrobe{"nStrobe", reg::control, 0x01, true, 1};
constexpr line nAutoFd{"nAutoFd", reg::control, 0x02, true, 14};
constexpr line nInit{"nInit", reg::control, 0x04, false, 16};
constexpr line nSelectIn{"nSelectIn", reg::control, 0x08, true, 17};
constexpr line nError{"nError", reg::status, 0x08, false, 15};
constexpr line Select{"Select", reg::status, 0x10, false, 13};
constexpr line PE{"PE", reg::status, 0x20, false, 12};
constexpr line nAck{"nAck", reg::status, 0x40, false, 10};
constexpr line Busy{"Busy", reg::status, 0x80, true, 11};
constexpr line D7{"D7", reg::data, 0x80, false, 9};

// All of them, in the order of a logic analyzer's dump: the 15 lines that
// tell every byte and handshake first, the old mode's answer and handshake
// lines last, so that an analyzer of 16 channels may leave one out.
constexpr std::array<line, 17> all = {{
    nStrobe,
    {"D0", reg::data, 0x01, false, 2},
    {"D1", reg::data, 0x02, false, 3},
    {"D2", reg::data, 0x04, false, 4},
    {"D3", reg::data, 0x08, false, 5},
    {"D4", reg::data, 0x10, false, 6},
    {"D5", reg::data, 0x20, false, 7},
    {"D6", reg::data, 0x40, false, 8},
    D7,
    nInit,
    nAck,
    Busy,
    PE,
    Select,
    nError,
    nAutoFd,
    nSelectIn,
}};

// Where a line stands in the dump's order.
constexpr int index_of(const line& l) {
  for (int i = 0; i < int(all.size()); ++i)
    if (all[i].in == l.in && all[i].bit == l.bit) return i;
  return -1;
}

// Auto-feed and select-in are open-collector: written as 1 the port holds
// the line low; written as 0 the far end may drive it.
constexpr bool open_collector(const line& l) {
  return l.in == reg::control && (l.bit == nAutoFd.bit || l.bit == nSelectIn.bit);
}

// The unit drives the status lines, and on this link auto-feed and
// select-in too (lines the PC writes released); the PC drives the rest.
constexpr bool driven_by_unit(const line& l) { return l.in == reg::status || open_collector(l); }

// The bits of register r that read or write opposite to their lines' levels.
constexpr uint8_t inverted_bits(reg r) {
  uint8_t bits = 0;
  for (const line& l : all)
    if (l.in == r && l.inverted) bits |= l.bit;
  return bits;
}

// Control bit 5 is no line: set, the data lines are inputs.
constexpr uint8_t control_direction = 0x20;

// The line's level (true: high) in a byte of its register.
constexpr bool level(const line& l, uint8_t register_value) {
  return bool(register_value & l.bit) != l.inverted;
}

// A nibble crosses on nError, Select, PE and nAck, its bit 0 on nError:
// status bits 3 to 6, none of them inverted.
constexpr int nibble_shift = 3;
constexpr uint8_t nibble_lines = nError.bit | Select.bit | PE.bit | nAck.bit;

// The status bits that carry nibble (its low four bits).
constexpr uint8_t nibble_to_status(unsigned nibble) { return uint8_t((nibble & 0x0F) << nibble_shift); }
// The nibble a status byte carries.
constexpr uint8_t nibble_of(uint8_t status) { return uint8_t((status & nibble_lines) >> nibble_shift); }
// A byte from its low nibble and its high nibble.
constexpr uint8_t byte_of(uint8_t low, uint8_t high) { return uint8_t(high << 4 | low); }

// The line that carries bit (0 to 7) of a byte: the PC's on a data line,
// the unit's on the nibble line of its bit in its nibble.
constexpr const line& carrier_of(int bit, bool from_pc) {
  for (const line& l : all)
    if (from_pc ? l.in == reg::data && l.bit == 1u << bit
                : l.in == reg::status && l.bit == nibble_to_status(1u << (bit % 4)))
      return l;
  return all[0];  // no bit beyond 7
}

}  // namespace nelvo::lines
