#include "console/check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/inventory.h"
#include "console/probe.h"
#include "platform/terminal.h"
#include "port/port.h"
#include "text/grouped.h"

namespace nelvo {

namespace {

// The first fault, or what answered and what the check saw and could not
// see end to end; with a round trip, what it proved or why it could not.
std::string verdict(const findings& f, const probe_outcome& outcome, bool round_trip) {
  std::string notes;
  for (const std::string& note : f.notes) notes += "; " + note;
  if (!f.faults.empty())
    return "verdict: fault: " + f.faults[0] +
           (f.faults.size() > 1 ? "; " + text::counted(f.faults.size() - 1, "more fault", "more faults") + " above" : "") + notes;
  if (outcome.answered < 0) {
    std::string wires;
    for (const std::string& c : outcome.candidates) wires += "; " + c;
    return "verdict: fault: no unit answered in either mode: " + listed(outcome.silent) +
           "; the unit is off or not on this port, or a wire" + wires +
           (backend_kind_in_force() == backend_kind::ppdev ? " (through ppdev a unit in old mode is not seen: try --direct)"
                                                           : "");
  }
  if (!f.proven.empty()) return "verdict: " + f.proven;
  // A line seen twice (in new mode the handshake and answer lines carry
  // nibbles too) is named once.
  std::vector<std::string> seen;
  for (const std::string& line : outcome.seen_both)
    if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
  const std::string unseen = listed(outcome.unseen);
  if (round_trip) return "verdict: not proven: " + f.unproven + "; left unproven: " + unseen;
  return std::string("verdict: a unit answers in ") + (outcome.answered ? "new mode" : "old mode") +
         ", and the exchange went to its end; seen end to end at both levels: " + listed(seen) +
         "; not proven: " + unseen + ", nor that no two lines are crossed: nelvo --check --round-trip proves every "
         "line" + notes;
}

// A finding that ends the check before the unit is tried.
int ended(findings& f, const std::string& text, const std::string& summary) {
  f.fault(text, summary);
  f.add(verdict(f, {}, false));
  return 1;
}

}  // namespace

int check_port(const host_options& o, const host_paths& paths, const char* port_word) {
  findings f;
  for (const std::string& line : o.use == backend_kind::emulate ? emulated_cable_inventory(o) : host_inventory(o, paths))
    f.add(line);
  std::string error;
  // The host's findings above hold every cause and its way out, once
  // each; the emulated cable's, its own.
  if (!open_host(o, paths, error))
    return o.use == backend_kind::emulate
               ? ended(f, "backend: " + error, error)
               : ended(f, "backend: none: no printer port can be reached (the findings above say why and what to do)",
                       "no printer port can be reached");
  if (!select_listed_port(port_word, error)) {
    if (max_port == 0) error = no_port_listed(o);
    con_error(error);  // as every run that names a port the table does not list
    return ended(f, "port: " + error, "no port to check");
  }
  f.add("port: " + port_name() + " of " + std::to_string(max_port) + ", from " + port_table_name() + "; backend " +
        backend_name());
  if (!open_port(o, port[sel_port - 1], error)) return ended(f, "port: " + error, error);
  init_port();
  const probe_outcome outcome =
      probe_cable(f, backend_kind_in_force() != backend_kind::ppdev, o.round_trip ? o.round_trip_name : "");
  f.add(verdict(f, outcome, o.round_trip));
  return f.faults.empty() && outcome.answered >= 0 && (!o.round_trip || !f.proven.empty()) ? 0 : 1;
}

}  // namespace nelvo
