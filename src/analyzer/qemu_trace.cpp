/*
 * Turns QEMU's port events into register trace lines, reading line by line and skipping what
 * parse_event does not recognise. Equal reads in a row gather in run, which is written when a
 * different access or the end of the input closes it, so the output keeps the order of the
 * accesses.
 */
#include "analyzer/qemu_trace.h"

#include <cstdio>
#include <string>

#include "platform/trace_line.h"

namespace nelvo {

namespace {

// "parallel_ioport_read read [SW] addr 0x02 val 0xcc", perhaps behind a
// "pid@time:" prefix.
bool parse_event(const std::string& line, char& kind, unsigned& offset, unsigned& value) {
  size_t at = line.find("parallel_ioport_");
  if (at == std::string::npos) return false;
  // 16 is the length of "parallel_ioport_", so rest begins with the word that gives the direction.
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
  std::string line;
  long count = 0;
  trace_access run{};  // the run of equal reads not yet written; count 0: none
  auto flush = [&] {
    if (run.count == 0) return;
    char text[longest_trace_line];
    out.write(text, put_trace_line(text, run) - text);
    run.count = 0;
  };
  while (std::getline(in, line)) {
    char kind;
    unsigned offset, value;
    if (!parse_event(line, kind, offset, value)) continue;
    ++count;
    // QEMU gives an offset within the port: base 0x378 and offset 0x02 make address 0x37a.
    const trace_access access{kind, uint16_t(base + offset), uint8_t(value), 1};
    if (kind == 'r' && run.count > 0 && run.kind == 'r' && run.address == access.address &&
        run.value == access.value) {
      ++run.count;
      continue;
    }
    flush();
    run = access;
    // Writes go out at once and are not folded, so two equal writes stay two lines.
    if (kind == 'w') flush();
  }
  flush();
  return count;
}

}  // namespace nelvo
