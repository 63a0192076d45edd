#include "analyzer/qemu_trace.h"

#include <cstdio>
#include <string>

namespace nelvo {

namespace {

// "parallel_ioport_read read [SW] addr 0x02 val 0xcc", perhaps behind a
// "pid@time:" prefix.
bool parse_event(const std::string& line, char& kind, unsigned& offset, unsigned& value) {
  size_t at = line.find("parallel_ioport_");
  if (at == std::string::npos) return false;
  std::string rest = line.substr(at + 16);
  if (rest.rfind("read", 0) == 0)
    kind = 'r';
  else if (rest.rfind("write", 0) == 0)
    kind = 'w';
  else
    return false;
  size_t addr = rest.find("addr ");
  return addr != std::string::npos &&
         std::sscanf(rest.c_str() + addr, "addr %x val %x", &offset, &value) == 2;
}

}  // namespace

long qemu_to_trace(std::istream& in, std::ostream& out, uint16_t base) {
  std::string line, run;
  long count = 0, run_length = 0;
  auto flush = [&] {
    if (run_length == 0) return;
    out << run;
    if (run_length > 1) out << " *" << run_length;
    out << '\n';
    run_length = 0;
  };
  while (std::getline(in, line)) {
    char kind;
    unsigned offset, value;
    if (!parse_event(line, kind, offset, value)) continue;
    ++count;
    char text[32];
    std::snprintf(text, sizeof text, "%c %x %02x", kind, base + offset, value & 0xFF);
    if (kind == 'r' && run_length > 0 && run == text) {
      ++run_length;
      continue;
    }
    flush();
    run = text;
    run_length = 1;
    if (kind == 'w') flush();
  }
  flush();
  return count;
}

}  // namespace nelvo
