// A GTKWave save file for a dump of the port's lines: the lines the PC
// drives, then those the unit drives, each group in connector order, with
// the data byte and the nibble as buses when the dump holds them, and the
// whole dump in view.
#pragma once
#include <ostream>
#include <string>

#include "analyzer/vcd.h"

namespace nelvo {

// dump: the dump's path for GTKWave to open ("" for none); end: where the
// dump ends.
void write_gtkw(std::ostream& out, const std::string& dump, bool vectors, const dump_end& end);

}  // namespace nelvo
