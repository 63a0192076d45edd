/*
 * Follows an exchange between the PC and the unit byte by byte and writes a line as each header,
 * field, record or data block is complete. After begin(), sent() and received() each take one
 * byte, report it to the listener and move state_ on; collect() gathers fixed-size fields, while
 * start_data() and data_byte() cut file contents into blocks. where() puts the current state into
 * words for the listener and the timeout texts. end() closes the exchange with its reason and goes
 * back to idle.
 */
#include "analyzer/protocol_decoder.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "analyzer/crc32.h"
#include "lines/budgets.h"
#include "lines/fields.h"
#include "text/shown.h"

namespace nelvo {

namespace {

constexpr size_t block_size = buffer_size;  // the PC's unit of work

std::string hex_bytes(const uint8_t* bytes, size_t size) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
    text += two;
  }
  return text;
}

// The 8.3 name of a name field as it may reach a terminal (control bytes
// and bytes above 0x7E as \xHH), or what stands for one of spaces alone.
std::string field_name(const uint8_t* field) {
  std::string name = fields::name_of(field);
  return name.empty() ? "(all spaces)" : text::shown(name);
}

}  // namespace

void protocol_decoder::begin(bool new_mode) {
  state_ = state::header;
  have_ = 0;
  timed_out_ = false;
  ended_.clear();
  if (listener_) listener_->begins(new_mode);
}

// Must run before the byte changes the state, since where() describes the byte whose turn it is.
// The file number allows for files_left_ dropping only once a record is complete: for the first of
// 3 files it is 3 - 3 + 1 in the record and 3 - 2 + 0 in its data.
void protocol_decoder::note(uint8_t byte, bool from_pc) {
  if (!listener_) return;
  auto [part, offset] = where();
  // Which file of a download of more than one, counted from 1 as nelvo
  // counts files.
  if (files_ > 1 && (state_ == state::record || state_ == state::download_data))
    part += " of file " + std::to_string(files_ - files_left_ + (state_ == state::record));
  listener_->crossed({part, offset, byte, from_pc});
}

bool protocol_decoder::expecting() const {
  return state_ != state::idle && state_ != state::done && state_ != state::stray;
}

bool protocol_decoder::receiving() const {
  return state_ == state::count || state_ == state::record || state_ == state::download_data;
}

// Looks ahead without changing anything, so it has to be asked before sent() gets the same byte:
// have_, left_ and block_have_ still leave that byte out, hence the - 1 and + 1 in the tests.
after_byte protocol_decoder::follows(uint8_t byte) const {
  switch (state_) {
    case state::header:
      // The upload header goes in one call of 5 bytes, the download's of 4;
      // its fourth byte tells which.
      if (have_ < fields::header_size - 1) return after_byte::same_call;
      return byte == fields::upload_header[fields::header_size - 1] &&
                     std::memcmp(field_, fields::upload_header, fields::header_size - 1) == 0
                 ? after_byte::same_call
                 : after_byte::new_call;
    case state::name:  // a field goes a byte a call; an empty file ends with it
      return have_ == fields::name_size - 1 && length_ <= 0 ? after_byte::last : after_byte::new_call;
    case state::request:
      return have_ == fields::name_size - 1 ? after_byte::turn : after_byte::new_call;
    case state::upload_data:
      // A block a call; after the file's last byte, a call awaits its answer.
      if (left_ == 1) return after_byte::last;
      return block_have_ + 1 == block_want_ ? after_byte::new_call : after_byte::same_call;
    default:
      return after_byte::new_call;
  }
}

void protocol_decoder::sent(uint8_t byte) {
  note(byte, true);
  switch (state_) {
    case state::header:
      if (!collect(byte, fields::header_size)) return;
      if (std::memcmp(field_, fields::upload_header, fields::header_size) == 0) {
        state_ = state::upload_mark;
      } else if (std::memcmp(field_, fields::download_header, fields::header_size) == 0) {
        out_ << "download header: KX7W\n";
        state_ = state::request;
      } else {
        out_ << "unknown header: " << hex_bytes(field_, 4) << "\n";
        state_ = state::stray;
      }
      return;
    case state::upload_mark:
      out_ << "upload header: KX7R " << hex_bytes(&byte, 1) << "\n";
      state_ = state::length;
      return;
    case state::length:
      if (!collect(byte, fields::length_size)) return;
      length_ = fields::le32(field_);
      out_ << "length field: " << length_ << "\n";
      state_ = state::name;
      return;
    case state::name:
      if (!collect(byte, fields::name_size)) return;
      out_ << "name field: " << field_name(field_) << "\n";
      start_data(state::upload_data, state::done);
      return;
    case state::upload_data:
      data_byte(byte);
      return;
    case state::request:
      if (!collect(byte, fields::name_size)) return;
      out_ << "name field: " << field_name(field_) << " (the request)\n";
      state_ = state::count;
      return;
    default:
      out_ << "stray byte from the PC: " << hex_bytes(&byte, 1) << "\n";
      state_ = state::stray;
  }
}

bool protocol_decoder::received(uint8_t byte) {
  note(byte, false);
  switch (state_) {
    case state::count:
      // files_ keeps the total for note(), while files_left_ counts down a record at a time; a
      // count of 0 ends the exchange at once.
      files_left_ = files_ = byte;
      out_ << "file count: " << int(byte) << "\n";
      state_ = byte ? state::record : state::done;
      break;
    case state::record:
      if (!collect(byte, fields::record_size)) break;
      length_ = fields::record_of(field_).length;
      out_ << "file record: " << field_name(field_ + fields::length_size) << ", " << length_ << " bytes\n";
      // Counted down before the next state is chosen: with 2 files the first record leaves 1, so
      // another record follows its data, and the second leaves 0, so done follows.
      --files_left_;
      start_data(state::download_data, files_left_ ? state::record : state::done);
      break;
    case state::download_data:
      data_byte(byte);
      break;
    default:
      out_ << "stray byte from the unit: " << hex_bytes(&byte, 1) << "\n";
      state_ = state::stray;
  }
  return expecting();
}

// Leaves state_ alone, so the same byte is still due; timed_out_ keeps end() from adding a second
// reason of its own.
void protocol_decoder::timeout(const char* step, uint64_t reads) {
  std::ostringstream told;
  told << "timeout: " << (receiving() ? "receiving " : "sending ") << next_byte() << ", " << step << " after "
       << reads << " reads";
  out_ << told.str() << "\n";
  ended_ = told.str();
  timed_out_ = true;
}

// Unlike timeout(), writes no line; the reason goes to the listener through end().
void protocol_decoder::waited_out(const std::string& why) {
  ended_ = why;
  timed_out_ = true;
}

std::pair<std::string, uint64_t> protocol_decoder::where() const {
  switch (state_) {
    case state::header: return {"the header", have_};
    case state::upload_mark: return {"the upload header", fields::header_size};
    case state::length: return {"the length field", have_};
    case state::name: return {"the name field", have_};
    case state::request: return {"the name field of the request", have_};
    case state::count: return {"the file count", 0};
    case state::record: return {"the file record", have_};
    case state::upload_data:
    case state::download_data: return {"data block " + std::to_string(block_number_), block_have_};
    default: return {"the end of the exchange", 0};
  }
}

std::string protocol_decoder::next_byte() const {
  if (state_ == state::count) return "the file count";
  if (!expecting()) return "a byte after the end of the exchange";
  auto [part, offset] = where();
  return "byte " + std::to_string(offset) + " of " + part;
}

void protocol_decoder::end(ending why, const std::string& waited) {
  // No wait ran out: the PC itself went on to something else, or the trace
  // ends first.
  if (why == ending::waited_out && ended_.empty()) ended_ = waited;
  // An exchange that reached done or stray, or already has a wait's reason, gets no line here.
  if (expecting() && !timed_out_ && why != ending::waited_out) {
    ended_ = (why == ending::trace_end ? "the trace ends before " : "the PC left off before ") + next_byte();
    out_ << ended_ << "\n";
  }
  // next_block() zeroes block_have_ after each full block, so a count above 0 means a block cut
  // short; its CRC covers just the bytes that came.
  if (block_have_ > 0)
    out_ << "data block " << block_number_ << ": " << block_have_ << " of " << block_want_
         << " bytes arrived, crc32 " << crc_text() << "\n";
  block_have_ = 0;
  state_ = state::idle;
  if (listener_) listener_->ends(ended_);
}

// True on the byte that fills the field. have_ is then back at 0 for the next field, while field_
// keeps the bytes for the caller to read; size must not exceed fields::record_size, the room in
// field_.
bool protocol_decoder::collect(uint8_t byte, int size) {
  field_[have_++] = byte;
  if (have_ < size) return false;
  have_ = 0;
  return true;
}

// A negative length counts as 0, and with no data the state goes straight to after, so an empty
// file never waits for a data byte.
void protocol_decoder::start_data(state data, state after) {
  after_ = after;
  block_number_ = 0;
  left_ = length_ > 0 ? uint64_t(length_) : 0;
  state_ = left_ ? data : after;
  next_block();
}

void protocol_decoder::next_block() {
  block_want_ = left_ < block_size ? left_ : block_size;
  block_have_ = 0;
  crc_ = 0;
}

// left_ goes down before next_block() sizes the next block from it. A file of block_size + 1 bytes
// fills block 0, leaves left_ at 1 and so makes block 1 one byte long; that byte brings left_ to 0
// and state_ to after_.
void protocol_decoder::data_byte(uint8_t byte) {
  crc_ = crc32_update(crc_, &byte, 1);
  ++block_have_;
  --left_;
  if (block_have_ < block_want_) return;
  out_ << "data block " << block_number_ << ": " << block_have_ << " bytes, crc32 "
       << crc_text() << "\n";
  ++block_number_;
  next_block();
  if (left_ == 0) state_ = after_;
}

std::string protocol_decoder::crc_text() const {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", crc_);
  return text;
}

}  // namespace nelvo
