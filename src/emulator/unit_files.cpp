#include "emulator/unit_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lines/budgets.h"
#include "lines/fields.h"
#include "platform/host_files.h"
#include "text/shown.h"

namespace nelvo {

namespace {

constexpr size_t chunk_size = 65536;
constexpr long long request_bytes = fields::header_size + fields::name_size;  // before the answer's first

bool storable(const std::string& part) {
  for (char c : part)
    if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20) return false;
  return true;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Reads up to size bytes at offset; what came (0 at the end or on a fault).
size_t read_at(int fd, uint8_t* to, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, to + got, size - got, offset + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

unit_teller teller = nullptr;

// One line the unit says: "emulated unit: " and the text.
void say(const std::string& text) { unit_says(("emulated unit: " + text).c_str()); }

}  // namespace

void set_unit_teller(unit_teller t) { teller = t; }

void unit_says(const char* line) {
  if (teller) return teller(line);
  std::fprintf(stderr, "%s\n", line);
}

unit_files::unit_files(std::string dir, std::string reply, std::string hook, bool every_file)
    : dir_(std::move(dir)), hook_(std::move(hook)), every_file_(every_file) {
  dir_fd_ = open_directory(dir_);
  if (dir_fd_ < 0) {
    open_error_ = "cannot use " + dir_ + " as the unit's storage: " + std::strerror(errno) +
                  "; give an existing directory to --emulate";
    return;
  }
  if (reply.empty()) return;
  replies_ = true;
  std::string error;
  reply_fd_ = open_user_input(reply, error);
  if (reply_fd_ < 0) open_error_ = "cannot read the unit's reply " + error;
}

bool unit_files::ready(std::string& error) const {
  if (open_error_.empty()) return true;
  error = open_error_;
  return false;
}

void unit_files::reply_with(std::vector<uint8_t> bytes) {
  reply_bytes_ = std::move(bytes);
  reply_in_memory_ = replies_ = true;
}

// A stretch's buffer, made on first use.
uint8_t* unit_files::stretch(std::vector<uint8_t>& buffer) {
  if (buffer.empty()) buffer.resize(chunk_size);
  return buffer.data();
}

// Tests change the world at a point of the exchange that no timing could
// hit: the hook runs, with NELVO_UNIT_EVENT set to "connect" when a
// handshake has found the unit, "next-file" before each file of a download
// after the first, or "more-data" before each stretch of a file's data
// after its first (the PC has taken every byte before it).
void unit_files::run_hook(const char* event) const {
  if (hook_.empty()) return;
  setenv("NELVO_UNIT_EVENT", event, 1);
  if (std::system(hook_.c_str()) != 0) {
    // What the hook does is the test's to check.
  }
}

unit_files::~unit_files() {
  abandon();
  close_offers();
  if (reply_fd_ >= 0) close(reply_fd_);
  if (dir_fd_ >= 0) close(dir_fd_);
}

void unit_files::abandon() {
  if (upload_fd_ < 0) return;
  close(upload_fd_);
  upload_fd_ = -1;
  unlinkat(dir_fd_, upload_temp_.c_str(), 0);
}

void unit_files::close_offers() {
  for (const offer& o : answer_files_) close(o.fd);
  answer_files_.clear();
  source_ = nullptr;
}

void unit_files::connected(byte_span& receive) {
  run_hook("connect");
  abandon();
  close_offers();
  state_ = state::header;
  have_ = 0;
  next_span(receive);
}

after_span unit_files::received(byte_span& receive) {
  after_span next = after_span::more;
  if (in_block_) {
    size_t got = size_t(receive.at - block_.data());
    if (upload_fd_ >= 0 && !upload_failed_) upload_failed_ = write(upload_fd_, block_.data(), got) != ssize_t(got);
    upload_left_ -= int64_t(got);
    if (upload_left_ == 0) next = upload_done();
  } else {
    next = received_field(field_byte_);
  }
  next_span(receive);
  return next;
}

// File data in stretches of up to a block, every other byte on its own.
void unit_files::next_span(byte_span& receive) {
  in_block_ = state_ == state::data && upload_left_ > 0;
  if (in_block_) {
    receive.at = stretch(block_);
    receive.end = receive.at + std::min<int64_t>(upload_left_, int64_t(chunk_size));
  } else {
    receive.at = &field_byte_;
    receive.end = receive.at + 1;
  }
}

after_span unit_files::received_field(uint8_t byte) {
  switch (state_) {
    case state::header:
      field_[have_++] = byte;
      if (have_ < fields::header_size) return after_span::more;
      have_ = 0;
      if (std::memcmp(field_, fields::upload_header, fields::header_size) == 0)
        state_ = state::upload_mark;
      else if (std::memcmp(field_, fields::download_header, fields::header_size) == 0)
        state_ = state::request;
      else
        state_ = state::ignoring;
      return after_span::more;
    case state::upload_mark:
      // The header's fifth byte is 0x00 in every upload: anything else is
      // no upload this unit knows.
      state_ = byte == 0x00 ? state::length : state::ignoring;
      return after_span::more;
    case state::length:
      field_[have_++] = byte;
      if (have_ < fields::length_size) return after_span::more;
      have_ = 0;
      upload_left_ = upload_length_ = fields::le32(field_);
      state_ = state::name;
      return after_span::more;
    case state::name:
      field_[have_++] = byte;
      if (have_ < fields::name_size) return after_span::more;
      have_ = 0;
      return upload_named();
    case state::request:
      field_[have_++] = byte;
      if (have_ < fields::name_size) return after_span::more;
      have_ = 0;
      start_answer();
      return after_span::turn;
    case state::data:
    case state::answering:
    case state::ignoring:
      return after_span::more;
  }
  return after_span::more;
}

// The name field is whole: the file is made, or the unit says why it
// cannot store it, and then will not take the upload's last byte.
after_span unit_files::upload_named() {
  char name[fields::name_part_size + 1], extension[fields::ext_part_size + 1];
  fields::take_name_part(field_, fields::name_part_size, name);
  fields::take_name_part(field_ + fields::name_part_size, fields::ext_part_size, extension);
  const std::string base = name, ext = extension;
  upload_name_ = ext.empty() ? base : base + "." + ext;
  upload_failed_ = false;
  int cause = EINVAL;
  if (!base.empty() && storable(base) && storable(ext)) {
    upload_fd_ = create_temp_in(dir_fd_, ".unit-upload-", upload_temp_);
    cause = errno;
  }
  if (upload_fd_ < 0)
    say("cannot store " + text::shown(upload_name_.c_str()) + ": " + std::strerror(cause));
  state_ = state::data;
  return upload_left_ <= 0 ? upload_done() : after_span::more;
}

// The names in the storage, in name order.
std::vector<std::string> unit_files::entries() const {
  std::vector<std::string> names;
  const int fd = dup(dir_fd_);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) close(fd);
    return names;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The upload put in place, under the entry of its name whatever that
// entry's case (a DOS-like store holds one file a name), else under the
// name received; a file it replaces gives it no wider mode than its own.
bool unit_files::store_upload(std::string& error) {
  std::string target = upload_name_;
  mode_t mode = new_file_mode();
  for (const std::string& entry : entries()) {
    if (strcasecmp(entry.c_str(), upload_name_.c_str()) != 0) continue;
    target = entry;
    struct stat st;
    if (fstatat(dir_fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0666;
    break;
  }
  const bool stored = !upload_failed_ && fchmod(upload_fd_, mode) == 0 && fsync(upload_fd_) == 0 &&
                      close(upload_fd_) == 0 && renameat(dir_fd_, upload_temp_.c_str(), dir_fd_, target.c_str()) == 0;
  error = std::strerror(upload_failed_ ? EIO : errno);
  if (!stored) unlinkat(dir_fd_, upload_temp_.c_str(), 0);
  upload_fd_ = -1;
  return stored;
}

// The last byte of an upload: taken only once the file is in place.
after_span unit_files::upload_done() {
  state_ = state::ignoring;
  if (upload_fd_ < 0) return after_span::refuse;
  std::string error;
  if (!store_upload(error)) {
    say("cannot store " + text::shown(upload_name_.c_str()) + ": " + error);
    return after_span::refuse;
  }
  return after_span::done;
}

// The files of the storage whose 8.3 names match an 11-byte name field
// ('?' matches any character, '*' the rest of its part; a field of all
// spaces matches every file), in name order, at most 255, each opened:
// one file a name (of entries that differ only in case, the first), no
// hidden, special or unreachable file.
std::vector<unit_files::offer> unit_files::offered(const uint8_t* field) const {
  uint8_t pattern[fields::name_size];
  std::memcpy(pattern, field, sizeof pattern);
  fields::spread_stars(pattern);
  // A request of spaces alone asks for every file; so does any request of
  // a unit that offers every file.
  const bool everything =
      every_file_ || std::all_of(field, field + fields::name_size, [](uint8_t c) { return c == ' '; });
  std::vector<offer> files;
  std::vector<std::string> names_taken;
  for (const std::string& name : entries()) {
    uint8_t candidate[fields::name_size];
    if (files.size() == 255) break;
    if (name[0] == '.' || !fields::name_field_of(name, candidate)) continue;
    if (!everything && !fields::answers(pattern, candidate)) continue;
    const std::string as_sent = fields::name_of(candidate);
    struct stat st;
    if (fstatat(dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      continue;
    if (std::find(names_taken.begin(), names_taken.end(), as_sent) != names_taken.end()) {
      say(text::shown(name.c_str()) + " holds the 8.3 name " + text::shown(as_sent.c_str()) +
          " again: it offers the first alone");
      continue;
    }
    std::string error;
    const int fd = open_user_input_at(dir_fd_, name, error);
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      say("passes over " + text::shown(error.c_str()));
      continue;
    }
    names_taken.push_back(as_sent);
    files.push_back({as_sent, fd, std::min<int64_t>(st.st_size, 0x7fffffff)});
  }
  return files;
}

void unit_files::start_answer() {
  state_ = state::answering;
  close_offers();
  reply_at_ = 0;
  if (replies_) return;
  answer_files_ = offered(field_);
  answer_index_ = 0;
  count_sent_ = false;
  source_left_ = 0;
  staged_ = 0;
  file_begins_ = file_length_ = 0;
}

// The record of the next file to send, staged; its bytes behind it.
bool unit_files::open_next_file(byte_span& send) {
  source_ = nullptr;
  if (answer_index_ >= answer_files_.size()) return false;
  if (answer_index_ > 0) run_hook("next-file");
  const offer& file = answer_files_[answer_index_++];
  uint8_t* record = stretch(chunk_);
  file_begins_ = request_bytes + staged_;
  file_length_ = file.size;
  staged_ += fields::record_size + file.size;
  fields::put_le32(record, uint32_t(file.size));
  fields::name_field_of(file.name, record + fields::length_size);
  send = {record, record + fields::record_size};
  source_ = &file;
  source_left_ = file.size;
  source_begun_ = false;
  return true;
}

// Stages what comes next: a stretch of the reply; or the file count, a
// record, or a stretch of the current file (one that shrank is filled up
// with zeros).
bool unit_files::send_more(byte_span& send) {
  // The unit stops answering when the reply ends.
  if (reply_in_memory_) {
    size_t got = std::min(chunk_size, reply_bytes_.size() - size_t(reply_at_));
    send = {reply_bytes_.data() + reply_at_, reply_bytes_.data() + reply_at_ + got};
    reply_at_ += off_t(got);
    return got > 0;
  }
  uint8_t* stage = stretch(chunk_);
  if (replies_) {
    size_t got = reply_fd_ >= 0 ? read_at(reply_fd_, stage, chunk_size, reply_at_) : 0;
    reply_at_ += off_t(got);
    send = {stage, stage + got};
    return got > 0;
  }
  if (!count_sent_) {
    count_sent_ = true;
    staged_ = 1;
    stage[0] = uint8_t(answer_files_.size());
    send = {stage, stage + 1};
    return true;
  }
  if (source_left_ == 0) return open_next_file(send);
  if (source_begun_) run_hook("more-data");
  source_begun_ = true;
  const size_t want = size_t(std::min<int64_t>(source_left_, int64_t(chunk_size)));
  const size_t got = read_at(source_->fd, stage, want, off_t(source_->size - source_left_));
  std::memset(stage + got, 0, want - got);
  source_left_ -= int64_t(want);
  send = {stage, stage + want};
  return true;
}

// Where the PC may leave the exchange (its bytes counted from the
// header's first): after the upload's header (a file that cannot be
// opened), at each block's edge of its data (a file shorter or longer than
// its size); after each record of a download (a file that cannot be
// made), after each block and at the end of each file (a write that
// fails). A reply of bytes as they stand, or a header the unit does not
// know, may be left anywhere.
bool unit_files::may_end_after(long long whole) const {
  constexpr long long upload_fields = 5 + fields::length_size + fields::name_size;
  switch (state_) {
    case state::header: return false;
    case state::upload_mark: case state::length: case state::name: case state::data:
      return whole == 5 || (whole >= upload_fields && (whole - upload_fields) % buffer_size == 0 &&
                            whole - upload_fields <= upload_length_);
    case state::request: return false;
    case state::answering: {
      if (replies_) return true;
      const long long data = file_begins_ + fields::record_size;
      // (after the count, the first record is always read)
      return (whole == file_begins_ && whole > request_bytes + 1) || whole == data ||
             (whole > data && whole <= data + file_length_ && ((whole - data) % buffer_size == 0 || whole == data + file_length_));
    }
    case state::ignoring: return true;
  }
  return false;
}

// The PC's send calls: a header; each byte of a field; each block of an
// upload's data, its last byte the upload's (whose answer is awaited the
// same way). A header the unit does not know may be anything.
bool unit_files::ends_a_call(long long byte, uint8_t value) const {
  constexpr long long upload_fields = 5 + fields::length_size + fields::name_size;
  switch (state_) {
    case state::header: return have_ == fields::header_size - 1 && value == fields::download_header[3];
    case state::data: {
      const long long at = byte - upload_fields;
      return at % buffer_size == 0 || at == upload_length_;
    }
    case state::answering: return false;
    default: return true;
  }
}

bool unit_files::turns_with_next_byte() const { return state_ == state::request && have_ == fields::name_size - 1; }

}  // namespace nelvo
