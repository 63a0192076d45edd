// The emulated unit's protocol level: it keeps uploaded files in a host
// directory and answers a download request with the files there. Its
// store is DOS-like: one file an 8.3 name, whatever the case on the host.
// Every file of it is opened in the host's one safe way, with the rights
// of the user nelvo runs for: through no link another user could have put
// there, never a FIFO or a device.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/unit_link.h"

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
  unit_files(const unit_files&) = delete;
  unit_files& operator=(const unit_files&) = delete;

  // Whether the storage and the reply opened; false with the cause in error.
  bool ready(std::string& error) const;

  // From now on every download request is answered with these bytes, as
  // they stand, in place of a reply file's.
  void reply_with(std::vector<uint8_t> bytes);

  void connected(byte_span& receive) override;
  after_span received(byte_span& receive) override;
  bool send_more(byte_span& send) override;
  bool may_end_after(long long whole) const override;
  bool turns_with_next_byte() const override;
  bool ends_a_call(long long byte, uint8_t value) const override;

  // Drops an upload that did not end (the process is going away).
  void abandon();

 private:
  enum class state { header, upload_mark, length, name, data, request, answering, ignoring };
  // A file offered for a request: its 8.3 name as a record gives it, open.
  struct offer {
    std::string name;
    int fd;
    int64_t size;
  };

  after_span received_field(uint8_t byte);
  after_span upload_named();
  void next_span(byte_span& receive);
  after_span upload_done();
  bool store_upload(std::string& error);
  void start_answer();
  std::vector<offer> offered(const uint8_t* field) const;
  std::vector<std::string> entries() const;
  bool open_next_file(byte_span& send);
  void close_offers();
  void run_hook(const char* event) const;
  static uint8_t* stretch(std::vector<uint8_t>& buffer);

  std::string dir_;
  int dir_fd_ = -1;   // the storage, held open for the run
  int reply_fd_ = -1;
  std::string open_error_;
  std::vector<uint8_t> reply_bytes_;
  bool reply_in_memory_ = false;
  bool replies_ = false;  // a reply answers every request
  off_t reply_at_ = 0;    // the reply's bytes already sent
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
  int upload_fd_ = -1;
  bool upload_failed_ = false;  // a write of its data failed
  std::vector<uint8_t> block_;

  // A download: the count, then each record and its file's bytes, staged in
  // chunk_ a stretch at a time.
  std::vector<offer> answer_files_;
  size_t answer_index_ = 0;
  bool count_sent_ = false;
  const offer* source_ = nullptr;  // the file whose bytes are being sent
  int64_t source_left_ = 0;        // of them, still to send
  // Where the current file's record begins among the bytes of the exchange
  // (the request's first), and its length.
  long long file_begins_ = 0;
  int64_t file_length_ = 0;
  long long staged_ = 0;  // bytes of the answer staged so far
  bool source_begun_ = false;  // a stretch of the current file has been sent
  std::vector<uint8_t> chunk_;
};

}  // namespace nelvo
