// A download that keeps nothing, for a check of the cable: the request of a
// name no file has, then every record and block the unit offers for it, to
// the end, each taken as a download takes it and let go.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo {

struct probe_result {
  // Where it stopped: the header and request, the switch to receiving, the
  // file count, a record, a file's data; or nowhere: it came to its end.
  enum class stage { request, turn, count, record, data, end } stopped = stage::end;
  int request_taken = 0;  // bytes of the header and request the unit took
  long long received = 0;  // bytes that came from the unit
  int count = -1;          // the file count, once it came
  struct offered {
    std::string name;  // as the record gives it
    int32_t length;
  };
  std::vector<offered> files;  // each record that came
  int32_t arrived = 0;        // bytes of the file that broke off
  bool length_error = false;  // a record whose length is negative
};

// In the current link mode, right after a handshake found the unit.
probe_result probe_download();

}  // namespace nelvo
