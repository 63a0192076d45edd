// The emulated unit's protocol level: it keeps uploaded files in a host
// directory and answers a download request with the files there.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/unit.h"

namespace nelvo {

class unit_files final : public unit_link {
 public:
  // dir: the unit's storage; reply: a file whose bytes answer every
  // download request as they stand ("" for none); hook: for tests, a
  // command run (through /bin/sh) at the events of an exchange that no
  // timing could hit ("" for none); every_file: every file it holds is
  // offered for any request (a choice the protocol leaves it).
  unit_files(std::string dir, std::string reply, std::string hook = "", bool every_file = false);
  ~unit_files() override;

  // From now on every download request is answered with these bytes, as
  // they stand, in place of a reply file's.
  void reply_with(std::vector<uint8_t> bytes);

  void connected(byte_span& receive) override;
  after_span received(byte_span& receive) override;
  bool send_more(byte_span& send) override;
  bool may_end_after(long long whole) const override;
  bool turns_with_next_byte() const override;

  // Drops an upload that did not end (the process is going away).
  void abandon();

  // The files of the storage whose 8.3 names match an 11-byte name field
  // ('?' matches any character, '*' the rest of its part; a field of all
  // spaces matches every file), in name order, at most 255.
  std::vector<std::string> matching(const uint8_t* field) const;

 private:
  enum class state { header, upload_mark, length, name, data, request, answering, ignoring };

  after_span received_field(uint8_t byte);
  after_span upload_named();
  void next_span(byte_span& receive);
  after_span upload_done();
  void start_answer();
  bool open_next_file(byte_span& send);
  void close_source();
  void run_hook(const char* event) const;
  static uint8_t* stretch(std::vector<uint8_t>& buffer);

  std::string dir_;
  std::string reply_;
  std::vector<uint8_t> reply_bytes_;
  bool reply_in_memory_ = false;
  size_t reply_at_ = 0;  // the reply's bytes already sent
  std::string hook_;  // for tests: a command run at the unit's events
  bool every_file_;
  state state_ = state::ignoring;
  uint8_t field_[15] = {};
  int have_ = 0;

  // Field bytes come one at a time into field_byte_; an upload's data in
  // stretches into block_, then into the temporary file. block_ and chunk_
  // are made when first needed.
  uint8_t field_byte_ = 0;
  bool in_block_ = false;
  int64_t upload_left_ = 0;
  int64_t upload_length_ = 0;  // as its length field announced it
  std::string upload_name_;
  std::string upload_temp_;
  std::FILE* upload_ = nullptr;
  std::vector<uint8_t> block_;

  // A download: the count, then each record and its file's bytes, staged in
  // chunk_ a stretch at a time.
  std::vector<std::string> answer_files_;
  size_t answer_index_ = 0;
  bool count_sent_ = false;
  std::FILE* source_ = nullptr;
  int64_t source_left_ = 0;  // bytes of the current file still to send
  // Where the current file's record begins among the bytes of the exchange
  // (the request's first), and its length.
  long long file_begins_ = 0;
  int64_t file_length_ = 0;
  long long staged_ = 0;  // bytes of the answer staged so far
  bool source_begun_ = false;  // a stretch of the current file has been sent
  std::vector<uint8_t> chunk_;
};

}  // namespace nelvo
