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

// What crossed the cable in one exchange, byte by byte, each byte with the
// part of the protocol it belongs to: for a comparison of two traces.
struct crossed_byte {
  std::string part;  // "the name field", "data block 1 of file 2", ...
  uint64_t offset;   // from 0, in its part
  uint8_t value;
  bool from_pc;
};
struct exchange {
  bool new_mode = false;
  std::vector<crossed_byte> bytes;
  std::string ended;  // how it ended early ("timeout: ..."); empty when it did not
};

class protocol_decoder {
 public:
  explicit protocol_decoder(std::ostream& out) : out_(out) {}

  void begin(bool new_mode = false);
  // Every exchange from here on, byte by byte, also into exchanges.
  void record_into(std::vector<exchange>* exchanges) { record_ = exchanges; }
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

  // The exchange ends here (a new handshake, or the end of the trace);
  // waited_out: a wait of the line level ran out there, and it said so.
  void end(bool waited_out = false);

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
  uint64_t block_want_ = 0, block_have_ = 0;
  int block_number_ = 0;
  uint32_t crc_ = 0;
  int files_ = 0;  // of the download's count
  std::vector<exchange>* record_ = nullptr;
};

}  // namespace nelvo
