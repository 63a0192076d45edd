#include "transfer/probe.h"

#include <cstring>

#include "lines/fields.h"
#include "link/buffer.h"
#include "link/in32k.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "port/port.h"
#include "transfer/files.h"
#include "transfer/headers.h"
#include "transfer/report.h"

namespace nelvo {

namespace {

// Receives count bytes into buffer; false when they did not all come.
bool receive(int count, probe_result& r) {
  const int missing = in32k(buffer, count, port_adr);
  r.received += count - missing;
  return missing == 0;
}

// A file's data, block by block, let go.
bool take_data(int32_t length, probe_result& r) {
  for (int32_t left = length; left > 0;) {
    const int block = left >= buffer_size ? buffer_size : int(left);
    const long long before = r.received;
    if (!receive(block, r)) {
      r.arrived = int32_t(length - left + (r.received - before));
      return false;
    }
    left -= block;
  }
  return true;
}

}  // namespace

probe_result probe_download() {
  probe_result r;
  // A character no DOS name holds: no file has that name.
  std::strcpy(file, "\"");
  std::strcpy(ext, "");
  constexpr int header = int(sizeof fields::download_header);
  // Of the bytes put on the data lines, the last was never answered.
  if (int missing = send_read_header(); missing != 0) {
    r.request_taken = bytes_taken(header - missing);
    return r.stopped = probe_result::stage::request, r;
  }
  if (out_file_name() != 0) {
    r.request_taken = bytes_taken(header + field_bytes_moved);
    return r.stopped = probe_result::stage::request, r;
  }
  r.request_taken = bytes_taken(header + fields::name_size);
  const bool turned = check_sync() == 0;
  // Past its first wait, the last byte of the request was answered.
  if (turned || last_wait_failure.at == step::pc_at_rest) r.request_taken += 1;
  if (!turned) return r.stopped = probe_result::stage::turn, r;
  if (!receive(1, r)) return r.stopped = probe_result::stage::count, r;
  r.count = buffer[0];
  for (int k = 0; k < r.count; ++k) {
    if (!receive(fields::record_size, r)) return r.stopped = probe_result::stage::record, r;
    take_file_record(buffer);
    r.files.push_back({fields::name_of(buffer + fields::length_size), file_len});
    if (file_len < 0) {
      r.length_error = true;
      return r.stopped = probe_result::stage::record, r;
    }
    if (!take_data(file_len, r)) return r.stopped = probe_result::stage::data, r;
  }
  return r;
}

}  // namespace nelvo
