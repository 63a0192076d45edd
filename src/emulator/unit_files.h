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
  // download request as they stand ("" for none).
  unit_files(std::string dir, std::string reply);
  ~unit_files() override;

  void connected() override;
  void received(uint8_t byte) override;
  bool sending() const override { return state_ == state::answering; }
  bool next(uint8_t& byte) override;

  // Drops an upload that did not end (the process is going away).
  void abandon();

  // The files of the storage whose 8.3 names match an 11-byte name field
  // ('?' matches any character, '*' the rest of its part; a field of all
  // spaces matches every file), in name order, at most 255.
  std::vector<std::string> matching(const uint8_t* field) const;

 private:
  enum class state { header, upload_mark, length, name, data, request, answering, ignoring };

  void upload_named();
  void upload_done();
  void start_answer();
  bool open_next_source();
  bool fill();

  std::string dir_;
  std::string reply_;
  state state_ = state::ignoring;
  uint8_t field_[15] = {};
  int have_ = 0;
  int64_t length_ = 0;
  std::string upload_name_;
  std::string upload_temp_;
  std::FILE* upload_ = nullptr;

  // What the unit sends: a prefix (count, a record) then a source's bytes.
  std::vector<std::string> answer_files_;
  size_t answer_index_ = 0;
  std::vector<uint8_t> prefix_;
  size_t prefix_at_ = 0;
  std::FILE* source_ = nullptr;
  int64_t source_left_ = 0;  // -1: as long as the source lasts
  std::vector<uint8_t> chunk_;
  size_t chunk_at_ = 0;
  size_t chunk_len_ = 0;
};

}  // namespace nelvo
