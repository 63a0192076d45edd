// --check --round-trip: after the check's exchange, a pattern file up to
// the unit and back into memory, compared byte for byte. Every line the
// link uses, both ways at both levels, or the wire that spoils the bytes
// named by what came back: the file count, the record's name and length,
// the data. It writes to the unit what an upload writes: the file stays
// there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/probe.h"

namespace nelvo {

// The bytes of the round trip's file: every byte value once, so that each
// line of a byte takes both levels while each other takes both, and any
// single wire's fault spoils some of them in its own way.
std::vector<uint8_t> round_trip_pattern();

// The round trip in mode (0 old, 1 new), the mode the check's handshake
// found, under the 8.3 name (upper case); offers: the files the unit
// offered for a name no file has (-1: the check's exchange did not tell).
// True when every byte came back as sent; findings in f.
bool round_trip(findings& f, int mode, const std::string& name, int offers);

}  // namespace nelvo
