#include "emulator/unit_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nelvo {

namespace {

constexpr size_t chunk_size = 65536;

// A host name as the 11 bytes of a name field, or false when it is no 8.3 name.
bool as_field(const std::string& name, uint8_t* field) {
  std::memset(field, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 ||
      ext.find('.') != std::string::npos)
    return false;
  for (size_t i = 0; i < base.size(); ++i) field[i] = std::toupper((unsigned char)base[i]);
  for (size_t i = 0; i < ext.size(); ++i) field[8 + i] = std::toupper((unsigned char)ext[i]);
  return true;
}

// One part of a request: '*' stands for '?' up to the end of the part.
void expand_part(const uint8_t* in, uint8_t* out, int size) {
  bool star = false;
  for (int i = 0; i < size; ++i) {
    if (in[i] == '*') star = true;
    out[i] = star ? '?' : in[i];
  }
}

std::string part_text(const uint8_t* bytes, int size) {
  std::string text;
  for (int i = 0; i < size; ++i)
    if (bytes[i] != ' ' && bytes[i] != 0) text += char(bytes[i]);
  return text;
}

bool storable(const std::string& part) {
  for (char c : part)
    if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20) return false;
  return true;
}

}  // namespace

unit_files::unit_files(std::string dir, std::string reply)
    : dir_(std::move(dir)), reply_(std::move(reply)), chunk_(chunk_size) {}

unit_files::~unit_files() {
  abandon();
  if (source_) std::fclose(source_);
}

void unit_files::abandon() {
  if (!upload_) return;
  std::fclose(upload_);
  upload_ = nullptr;
  unlink(upload_temp_.c_str());
}

void unit_files::connected() {
  abandon();
  if (source_) std::fclose(source_);
  source_ = nullptr;
  prefix_.clear();
  prefix_at_ = 0;
  state_ = state::header;
  have_ = 0;
}

void unit_files::received(uint8_t byte) {
  switch (state_) {
    case state::header:
      field_[have_++] = byte;
      if (have_ < 4) return;
      have_ = 0;
      if (std::memcmp(field_, "KX7R", 4) == 0)
        state_ = state::upload_mark;
      else if (std::memcmp(field_, "KX7W", 4) == 0)
        state_ = state::request;
      else
        state_ = state::ignoring;
      return;
    case state::upload_mark:
      state_ = state::length;
      return;
    case state::length:
      field_[have_++] = byte;
      if (have_ < 4) return;
      have_ = 0;
      length_ = int32_t(uint32_t(field_[0]) | uint32_t(field_[1]) << 8 |
                        uint32_t(field_[2]) << 16 | uint32_t(field_[3]) << 24);
      state_ = state::name;
      return;
    case state::name:
      field_[have_++] = byte;
      if (have_ < 11) return;
      have_ = 0;
      upload_named();
      return;
    case state::data:
      if (upload_) std::fputc(byte, upload_);
      if (--length_ == 0) upload_done();
      return;
    case state::request:
      field_[have_++] = byte;
      if (have_ < 11) return;
      have_ = 0;
      start_answer();
      return;
    case state::answering:
    case state::ignoring:
      return;
  }
}

void unit_files::upload_named() {
  std::string base = part_text(field_, 8);
  std::string ext = part_text(field_ + 8, 3);
  upload_name_ = ext.empty() ? base : base + "." + ext;
  if (!base.empty() && storable(base) && storable(ext)) {
    std::string temp = dir_ + "/.unit-upload-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd >= 0) {
      mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
      upload_temp_ = temp;
      upload_ = fdopen(fd, "wb");
    }
  }
  state_ = state::data;
  if (length_ <= 0) upload_done();
}

void unit_files::upload_done() {
  state_ = state::ignoring;
  if (!upload_) return;
  std::fclose(upload_);
  upload_ = nullptr;
  std::rename(upload_temp_.c_str(), (dir_ + "/" + upload_name_).c_str());
}

std::vector<std::string> unit_files::matching(const uint8_t* field) const {
  uint8_t pattern[11];
  expand_part(field, pattern, 8);
  expand_part(field + 8, pattern + 8, 3);
  bool everything = std::all_of(field, field + 11, [](uint8_t c) { return c == ' '; });
  std::vector<std::string> names;
  DIR* d = opendir(dir_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    uint8_t candidate[11];
    struct stat st;
    if (name[0] == '.' || !as_field(name, candidate)) continue;
    if (stat((dir_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool match = true;
    for (int i = 0; i < 11 && match && !everything; ++i)
      match = pattern[i] == '?' || pattern[i] == candidate[i];
    if (match) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  if (names.size() > 255) names.resize(255);
  return names;
}

void unit_files::start_answer() {
  state_ = state::answering;
  if (!reply_.empty()) {
    source_ = std::fopen(reply_.c_str(), "rb");
    source_left_ = -1;
    return;
  }
  source_left_ = 0;
  answer_files_ = matching(field_);
  answer_index_ = 0;
  prefix_ = {uint8_t(answer_files_.size())};
  prefix_at_ = 0;
}

// The file record of the next file to send, and the file opened behind it.
bool unit_files::open_next_source() {
  if (answer_index_ >= answer_files_.size()) return false;
  const std::string& name = answer_files_[answer_index_++];
  std::string path = dir_ + "/" + name;
  struct stat st;
  int64_t size = stat(path.c_str(), &st) == 0 ? std::min<int64_t>(st.st_size, 0x7fffffff) : 0;
  uint8_t field[11];
  as_field(name, field);
  prefix_ = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
  prefix_.insert(prefix_.end(), field, field + 11);
  prefix_at_ = 0;
  source_ = std::fopen(path.c_str(), "rb");
  source_left_ = size;
  chunk_at_ = chunk_len_ = 0;
  return true;
}

bool unit_files::fill() {
  chunk_at_ = 0;
  chunk_len_ = source_ ? std::fread(chunk_.data(), 1, chunk_.size(), source_) : 0;
  return chunk_len_ > 0;
}

bool unit_files::next(uint8_t& byte) {
  for (;;) {
    if (prefix_at_ < prefix_.size()) {
      byte = prefix_[prefix_at_++];
      return true;
    }
    if (source_left_ != 0) {
      if (chunk_at_ == chunk_len_ && !fill()) {
        if (source_left_ < 0) return false;  // the reply has ended
        byte = 0;                            // the file shrank: fill it up
        --source_left_;
        return true;
      }
      byte = chunk_[chunk_at_++];
      if (source_left_ > 0) --source_left_;
      return true;
    }
    if (source_) std::fclose(source_);
    source_ = nullptr;
    if (!reply_.empty() || !open_next_source()) return false;
  }
}

}  // namespace nelvo
