// The target unit at the far end of the emulated cable, seen from its lines.
// It is stepped by the PC's register accesses: no thread and no clock, so
// every run is repeatable.
#pragma once
#include <cstdint>

namespace nelvo {

// What the unit does with the bytes the lines carry.
class unit_link {
 public:
  virtual ~unit_link() = default;
  virtual void connected() = 0;               // a handshake was answered
  virtual void received(uint8_t byte) = 0;    // a byte taken from the PC
  virtual bool sending() const = 0;           // the unit has turned to sending
  virtual bool next(uint8_t& byte) = 0;       // the next byte for the PC; false: none
};

enum class unit_mode { old_mode, new_mode, none };

struct unit_options {
  unit_mode mode = unit_mode::old_mode;
  long latency = 0;        // reads before a handshake answer shows
  long byte_latency = 0;   // reads before a byte answer shows
  long long stall = -1;    // bytes answered in an exchange; -1: all
};

// Register bits of the unit's lines, as the PC reads them.
namespace line {
constexpr uint8_t status_rest = 0x78;   // error, select, paper-out, ack high; busy high
constexpr uint8_t status_error = 0x08;  // new-mode handshake line
constexpr uint8_t status_select = 0x10; // new-mode answer line
constexpr uint8_t status_busy = 0x80;   // 1: busy line low
constexpr uint8_t control_autofeed = 0x02;  // old-mode answer line
constexpr uint8_t control_selectin = 0x08;  // old-mode handshake line
}  // namespace line

class unit {
 public:
  unit(unit_options options, unit_link* link) : options_(options), link_(link) {}

  // The levels the unit drives, as register bits.
  uint8_t status_bits() const { return status_; }   // status bits 3-7
  uint8_t control_bits() const { return control_; } // control bits 1 and 3

  // Every register read of the PC passes time for the unit.
  void on_read();
  void on_data(uint8_t data);
  void on_control(uint8_t control);

 private:
  enum class phase { rest, handshake, receiving, sending, stalled };
  enum class send_step { await_low, await_ready, await_ack };

  void answer(uint8_t status, uint8_t control, long latency);
  void settle();
  void go_rest();
  void handshake_pulse();
  void handshake_release();
  void take_byte(uint8_t control);
  void send_step_on(uint8_t data);
  bool may_move() const;

  unit_options options_;
  unit_link* link_;
  phase phase_ = phase::rest;
  int handshakes_answered_ = 0;  // 0, 1 or 2 pulses of the current handshake
  bool pulse_answered_ = false;
  send_step send_ = send_step::await_low;
  uint8_t data_ = 0;
  uint8_t last_control_ = 0x04;
  uint8_t sending_byte_ = 0;
  long long moved_ = 0;          // bytes across the cable in this exchange

  uint8_t status_ = line::status_rest;
  uint8_t control_ = 0;
  bool pending_ = false;         // an answer on its way to the lines
  long pending_reads_ = 0;
  uint8_t pending_status_ = 0;
  uint8_t pending_control_ = 0;
};

}  // namespace nelvo
