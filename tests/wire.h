// What crossed the cable, read from a register trace through the trace
// format's own parser, and the protocol's bytes written out for the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nelvo::test {

// The bytes a trace shows crossing the cable: from the PC, each data write
// directly followed by a strobe change; from the unit, each byte of the
// receive handshake.
std::string bytes_sent(const std::string& trace);
std::string bytes_received(const std::string& trace);

// The register writes of a trace, as its "w ..." lines.
std::vector<std::string> writes(const std::string& trace);

std::string hex(const std::string& bytes);

// A number as the protocol sends it: four bytes, low byte first.
std::string le32(uint32_t n);
// A file record: the length, then name and extension filled with spaces.
std::string record(uint32_t length, std::string name, std::string ext);

}  // namespace nelvo::test
