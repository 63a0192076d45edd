/*
 * Runs the exchanges of a transfer in memory: a download that keeps what the unit sends in its
 * result, and an upload from a byte vector. Each sends its header and fields in turn, then moves
 * the data block by block, and returns at the first step that fails, with the stage and the byte
 * counts reached so far. Both work through the shared buffer, file, ext and file_len, so a call
 * overwrites what these held.
 */
#include "transfer/probe.h"

#include <algorithm>
#include <cstring>

#include "lines/fields.h"
#include "link/buffer.h"
#include "link/in32k.h"
#include "link/out32kx.h"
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
  // Only bytes that came in this call count towards the levels; the rest of buffer is not theirs.
  for (int i = 0; i < count - missing; ++i) {
    r.any_high |= buffer[i];
    r.all_high &= buffer[i];
  }
  r.received += count - missing;
  return missing == 0;
}

// A file's data, block by block, kept up to the bound of all the files.
probe_result::stage take_data(probe_result& r, long long& kept) {
  probe_result::offered& file = r.files.back();
  for (int32_t left = file.length; left > 0;) {
    const int block = left >= buffer_size ? buffer_size : int(left);
    // Tested before the block is received, so kept never passes check_bound: at 262000 kept, a
    // last block of 200 would make 262200, over 262144, and stays unread.
    if (kept + block > check_bound) return probe_result::stage::bound;
    const long long before = r.received;
    const bool whole = receive(block, r);
    // A block that breaks off still leaves the part that came in data, and arrived counts it.
    file.data.insert(file.data.end(), buffer, buffer + (r.received - before));
    kept += r.received - before;
    if (!whole) {
      r.arrived = int32_t(file.data.size());
      return probe_result::stage::data;
    }
    left -= block;
  }
  return probe_result::stage::end;
}

}  // namespace

probe_result probe_download(const char* name, const char* extension) {
  probe_result r;
  std::strcpy(file, name);
  std::strcpy(ext, extension);
  constexpr int header = int(sizeof fields::download_header);
  // Of the bytes put on the data lines, the last was never answered.
  if (int missing = send_read_header(); missing != 0) {
    r.request_taken = bytes_taken(header - missing);
    // The comma sets the stage first, then returns r.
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
  // One byte, so 0 to 255; at 0 the loop is skipped and the result is a full run with no files.
  r.count = buffer[0];
  long long kept = 0;
  for (int k = 0; k < r.count; ++k) {
    if (!receive(fields::record_size, r)) return r.stopped = probe_result::stage::record, r;
    take_file_record(buffer);
    // Listed before the length is tested, so a record with a negative length is kept too, without
    // data.
    r.files.push_back({fields::name_of(buffer + fields::length_size), file_len, {}, {}});
    // Copied now, because take_data receives the file's blocks into the same buffer.
    std::memcpy(r.files.back().record, buffer, fields::record_size);
    if (file_len < 0) {
      r.length_error = true;
      return r.stopped = probe_result::stage::record, r;
    }
    if (const probe_result::stage at = take_data(r, kept); at != probe_result::stage::end)
      return r.stopped = at, r;
  }
  return r;
}

// A character no DOS name holds: no file has that name.
probe_result probe_download() { return probe_download("\"", ""); }

upload_result probe_upload(const char* name, const char* extension, const std::vector<uint8_t>& data) {
  upload_result r;
  constexpr int header = int(sizeof fields::upload_header);
  if (int missing = send_write_header(); missing != 0) {
    r.taken = bytes_taken(header - missing);
    return r.stopped = upload_result::stage::header, r;
  }
  file_len = int32_t(data.size());
  if (out_file_len() != 0) {
    r.taken = bytes_taken(header + field_bytes_moved);
    return r.stopped = upload_result::stage::length, r;
  }
  std::strcpy(file, name);
  std::strcpy(ext, extension);
  if (out_file_name() != 0) {
    r.taken = bytes_taken(header + fields::length_size + field_bytes_moved);
    return r.stopped = upload_result::stage::name, r;
  }
  // One less than was sent, the last byte being unanswered: 5 + 4 + 11 - 1 = 19. With 100 bytes of
  // data the loop makes it 119, and the final answer 120.
  r.taken = header + fields::length_size + fields::name_size - 1;
  for (size_t at = 0; at < data.size(); at += buffer_size) {
    const int block = int(std::min(data.size() - at, size_t(buffer_size)));
    std::memcpy(buffer, data.data() + at, size_t(block));
    const int missing = out32kx(buffer, block, port_adr2, com_mode);
    r.taken += block - missing;
    if (missing != 0) return r.stopped = upload_result::stage::data, r;
  }
  // The last byte on the data lines counts once its answer has shown.
  if (out_taken(port_adr2, com_mode) != 0) return r.stopped = upload_result::stage::last, r;
  r.taken += 1;
  return r;
}

}  // namespace nelvo
