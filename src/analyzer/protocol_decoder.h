// The protocol decoder, fed by the line-level decoder with the bytes of an
// exchange as they cross each way: what each byte belongs to (header, field,
// count, record, data block), one line an event.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "lines/fields.h"

namespace nelvo {

class protocol_decoder {
 public:
  explicit protocol_decoder(std::ostream& out) : out_(out) {}

  void begin();
  bool active() const { return state_ != state::idle; }
  // Whether the exchange has more bytes to come.
  bool expecting() const;
  // The request's name field has gone: the link turns to receiving.
  bool request_sent() const { return state_ == state::count && have_ == 0 && !count_seen_; }

  void sent(uint8_t byte);
  void received(uint8_t byte);

  // What the next byte would have been, for a timeout.
  std::string next_byte() const;

  // The exchange ends here (a new handshake, or the end of the trace).
  void end();

 private:
  enum class state {
    idle, header, upload_mark, length, name, upload_data, request, count, record,
    download_data, done, stray
  };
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
  bool count_seen_ = false;
  uint64_t left_ = 0;
  uint64_t block_want_ = 0, block_have_ = 0;
  int block_number_ = 0;
  uint32_t crc_ = 0;
};

}  // namespace nelvo
