#include "wire.h"

#include <cstdio>
#include <sstream>

#include "lines/lines.h"
#include "platform/trace_line.h"

namespace nelvo::test {

namespace {

// The accesses of a trace, as the trace format's own parser reads its
// lines; notes and other lines are passed over.
std::vector<trace_access> accesses(const std::string& trace) {
  std::vector<trace_access> list;
  std::istringstream in(trace);
  std::string line;
  trace_access a;
  while (std::getline(in, line))
    if (parse_trace_line(line, a)) list.push_back(a);
  return list;
}

}  // namespace

std::string bytes_sent(const std::string& trace) {
  auto list = accesses(trace);
  std::string bytes;
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    const trace_access &a = list[i], &b = list[i + 1];
    if (a.kind == 'w' && b.kind == 'w' && b.address == a.address + 2 &&
        (b.value == 0x04 || b.value == 0x05) && !(list[i].value == 0 && i > 0 &&
                                                 list[i - 1].kind == 'w' &&
                                                 list[i - 1].address == b.address))
      bytes += char(a.value);
  }
  return bytes;
}

std::string bytes_received(const std::string& trace) {
  std::string bytes;
  int status = -1;  // the last status read since the last data write
  int last_data = -1;
  bool low_taken = false;
  int low = 0;
  for (const trace_access& a : accesses(trace)) {
    if (a.kind == 'r' && (a.address & 3) == 1) {
      status = int(a.value);
    } else if (a.kind == 'w' && (a.address & 3) == 0) {
      if (a.value == 0x00 && last_data == 0x80 && status >= 0) {
        low = lines::nibble_of(uint8_t(status));
        low_taken = true;
      } else if (a.value == 0x80 && last_data == 0x00 && low_taken && status >= 0) {
        bytes += char(lines::byte_of(uint8_t(low), lines::nibble_of(uint8_t(status))));
        low_taken = false;
      } else {
        low_taken = false;
      }
      last_data = int(a.value);
      status = -1;
    }
  }
  return bytes;
}

std::vector<std::string> writes(const std::string& trace) {
  std::vector<std::string> list;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("w ", 0) == 0) list.push_back(line);
  return list;
}

std::string hex(const std::string& bytes) {
  std::string text;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X ", c);
    text += two;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::string le32(uint32_t n) { return {char(n), char(n >> 8), char(n >> 16), char(n >> 24)}; }

std::string record(uint32_t length, std::string name, std::string ext) {
  name.resize(8, ' ');
  ext.resize(3, ' ');
  return le32(length) + name + ext;
}

}  // namespace nelvo::test
