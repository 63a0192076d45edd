// The exchanges of a check of the cable, each as a transfer makes it and
// keeping nothing on the PC: a download of a request, every record and
// block the unit offers taken as a download takes it (up to a bound) and
// kept in memory; and an upload of bytes from memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo {

// The most of a download a check takes: the data of every file it is
// offered together. A unit that offers more is stopped there (a hostile
// or a garbled length cannot hold a check for long).
constexpr long long check_bound = 256 * 1024;

struct probe_result {
  // Where it stopped: the header and request, the switch to receiving, the
  // file count, a record, a file's data, the bound; or nowhere: it came to
  // its end.
  enum class stage { request, turn, count, record, data, bound, end } stopped = stage::end;
  int request_taken = 0;  // bytes of the header and request the unit took
  long long received = 0;  // bytes that came from the unit
  int count = -1;          // the file count, once it came
  struct offered {
    std::string name;    // as the record gives it
    int32_t length;
    uint8_t record[15];  // as it came
    std::vector<uint8_t> data;  // what came of it
  };
  std::vector<offered> files;  // each record that came
  int32_t arrived = 0;        // bytes of the file that broke off
  bool length_error = false;  // a record whose length is negative
  // Every byte that came, ORed and ANDed together: which level each bit
  // took (a nibble line's in both nibbles).
  uint8_t any_high = 0, all_high = 0xFF;
};

// In the current link mode, right after a handshake found the unit: the
// request of file and ext (as a download's), or of a name no file has.
probe_result probe_download(const char* file, const char* ext);
probe_result probe_download();

struct upload_result {
  // Where it stopped: the header, the length field, the name field, the
  // data, the answer to the last byte; or nowhere: every byte was taken.
  enum class stage { header, length, name, data, last, end } stopped = stage::end;
  long long taken = 0;  // bytes of the exchange the unit took
};

// An upload of data under file and ext, in the current link mode, right
// after a handshake found the unit; its last byte's answer awaited.
upload_result probe_upload(const char* file, const char* ext, const std::vector<uint8_t>& data);

}  // namespace nelvo
