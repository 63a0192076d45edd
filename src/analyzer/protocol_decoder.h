// The protocol decoder, fed by the line-level decoder with the bytes of an
// exchange as they cross each way: what each byte belongs to (header, field,
// count, record, data block), one line an event.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lines/fields.h"

namespace nelvo {

// What follows a byte of the PC's, as the sender makes its calls: more
// bytes of the same call; a new call, which reads the strobe state first;
// the turn to receiving (check_sync); or, once it is answered, the end of
// the exchange (an upload's last byte, awaited by a call of its own).
enum class after_byte { same_call, new_call, turn, last };

// A byte that crossed the cable, with the part of the protocol it belongs
// to: for a comparison of two traces.
struct crossed_byte {
  std::string part;  // "the name field", "data block 1 of file 2", ...
  uint64_t offset = 0;  // from 0, in its part
  uint8_t value = 0;
  bool from_pc = false;
};

// Told of what crosses, exchange by exchange, as it crosses.
class exchange_listener {
 public:
  virtual ~exchange_listener() = default;
  virtual void begins(bool new_mode) = 0;
  virtual void crossed(const crossed_byte& byte) = 0;
  // how: how it ended short ("timeout: ...", "the PC left off before
  // ..."); "" when it went to its end.
  virtual void ends(const std::string& how) = 0;
};

// Why an exchange ends where it does: the PC begins another attempt, the
// trace ends, or a wait of the line level ran out (and said so).
enum class ending { next_attempt, trace_end, waited_out };

class protocol_decoder {
 public:
  explicit protocol_decoder(std::ostream& out) : out_(out) {}

  void begin(bool new_mode = false);
  // Every exchange from here on, byte by byte, told to listener too.
  void listen(exchange_listener* listener) { listener_ = listener; }
  bool active() const { return state_ != state::idle; }

  // What follows byte, the PC's next, once it is taken.
  after_byte follows(uint8_t byte) const;
  // A byte of the PC's, taken by the unit.
  void sent(uint8_t byte);
  // A byte of the unit's; false when the exchange is over with it.
  bool received(uint8_t byte);

  // A wait of the PC's spent its budget of reads, all of them missed, on
  // the byte whose turn it was; step: what it did not see.
  void timeout(const char* step, uint64_t reads);

  // A wait of the PC's ran out, told by the line level as why: the exchange
  // ends with it, unless the PC reads on and goes on.
  void waited_out(const std::string& why);

  // The exchange ends here, for why; waited: what the line level said of
  // the wait that ran out.
  void end(ending why, const std::string& waited = "");

 private:
  enum class state {
    idle, header, upload_mark, length, name, upload_data, request, count, record,
    download_data, done, stray
  };
  bool expecting() const;
  bool receiving() const;
  std::string next_byte() const;  // the byte whose turn it is, in words
  // The part of the byte whose turn it is, and its place in it.
  std::pair<std::string, uint64_t> where() const;
  void note(uint8_t byte, bool from_pc);
  bool collect(uint8_t byte, int size);
  void start_data(state data, state after);
  void next_block();
  void data_byte(uint8_t byte);
  std::string crc_text() const;

  std::ostream& out_;
  state state_ = state::idle;
  state after_ = state::done;
  uint8_t field_[fields::record_size] = {};
  int have_ = 0;
  int32_t length_ = 0;
  int files_left_ = 0;
  uint64_t left_ = 0;
  bool timed_out_ = false;
  std::string ended_;  // how the exchange ended short
  uint64_t block_want_ = 0, block_have_ = 0;
  int block_number_ = 0;
  uint32_t crc_ = 0;
  int files_ = 0;  // of the download's count
  exchange_listener* listener_ = nullptr;
};

}  // namespace nelvo
