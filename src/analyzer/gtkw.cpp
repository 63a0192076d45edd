#include "analyzer/gtkw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lines/lines.h"

namespace nelvo {

namespace {

// GTKWave's window, the signal tree's and the names' columns beside the
// waves, and the room that leaves the waves, in pixels.
constexpr int window_width = 1400, window_height = 900, tree_width = 280, names_width = 220;
constexpr double wave_width = window_width - tree_width - names_width - 40;

// A trace's flags: a line in binary, a bus in hex (both right-justified);
// a group's first and last row.
constexpr const char* line_flags = "@28";
constexpr const char* bus_flags = "@22";
constexpr const char* group_begins = "@800200";
constexpr const char* group_ends = "@1000200";

// The lines of one side, in connector order.
std::vector<lines::line> side(bool unit) {
  std::vector<lines::line> chosen;
  for (const lines::line& l : lines::all)
    if (lines::driven_by_unit(l) == unit) chosen.push_back(l);
  std::sort(chosen.begin(), chosen.end(), [](const lines::line& a, const lines::line& b) { return a.pin < b.pin; });
  return chosen;
}

// A group of lines; the bus, if any, just before the line of its that
// comes first on the connector.
void group(std::ostream& out, const char* name, const char* bus, const lines::line& first_of_bus,
           const std::vector<lines::line>& members, const lines_read& read) {
  out << group_begins << "\n-" << name << "\n";
  for (const lines::line& l : members) {
    if (bus && l.pin == first_of_bus.pin) out << bus_flags << "\nparport." << bus << "\n";
    out << line_flags << "\nparport." << dumped_name(l, read) << "\n";
  }
  out << group_ends << "\n-" << name << "\n";
}

// GTKWave's zoom z shows 200 times 2 to the z pixels a time unit of the
// dump, whatever its timescale (GTKWave 3.3 as Debian 12 has it).
double zoom_to_show(uint64_t end) { return end ? std::log2(wave_width / (200.0 * double(end))) : 0; }

}  // namespace

void write_gtkw(std::ostream& out, const std::string& dump, bool vectors, const dump_end& end) {
  char zoom[64];
  std::snprintf(zoom, sizeof zoom, "*%.6f -1", zoom_to_show(end.time));
  out << "[*]\n[*] nelvo-trace: the port's lines, the PC's and the unit's\n[*]\n";
  // A path GTKWave's quotes cannot hold is left out: the dump is then named
  // on GTKWave's command line.
  const bool quotable = std::none_of(dump.begin(), dump.end(), [](unsigned char c) { return c < 0x20 || c == '"'; });
  if (!dump.empty() && quotable) out << "[dumpfile] \"" << dump << "\"\n";
  out << "[timestart] 0\n[size] " << window_width << " " << window_height << "\n[pos] -1 -1\n"
      << zoom << "\n[treeopen] parport.\n[signals_width] " << names_width << "\n[sst_expanded] 1\n";
  group(out, "PC", vectors ? "D[7:0]" : nullptr, lines::all[1], side(false), end.read);  // before D0
  group(out, "unit", vectors ? "nibble[3:0]" : nullptr, lines::nAck, side(true), end.read);
}

}  // namespace nelvo
