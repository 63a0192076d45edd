#include "console/check.h"

#include <string>

#include "console/host.h"
#include "console/inventory.h"
#include "console/probe.h"
#include "port/port.h"

namespace nelvo {

namespace {

// The first fault, or what answered; and what the check shows beside it.
std::string verdict(const findings& f, const probe_outcome& outcome) {
  std::string notes;
  for (const std::string& note : f.notes) notes += "; " + note;
  if (!f.faults.empty())
    return "verdict: fault: " + f.faults[0] +
           (f.faults.size() > 1 ? "; " + std::to_string(f.faults.size() - 1) + " more above" : "") + notes;
  if (outcome.answered < 0)
    return "verdict: fault: no unit answered in either mode: " + listed(outcome.silent) +
           "; the unit is off or not on this port, or one of those lines does not move; check the cable" +
           (backend_kind_in_force() == backend_kind::ppdev ? " (through ppdev a unit in old mode is not seen: try --direct)"
                                                 : "");
  return std::string("verdict: a unit answers in ") + (outcome.answered ? "new mode" : "old mode") +
         ", and the exchange went to its end" + notes;
}

// A finding that ends the check before the unit is tried.
int ended(findings& f, const std::string& text, const std::string& summary) {
  f.fault(text, summary);
  f.add(verdict(f, {}));
  return 1;
}

}  // namespace

int check_port(const host_options& o, const host_paths& paths, const char* port_word) {
  findings f;
  for (const std::string& line : o.use == backend_kind::emulate ? emulated_cable_inventory(o) : host_inventory(o, paths))
    f.add(line);
  std::string error;
  if (!open_host(o, paths, error)) return ended(f, "backend: " + error, error);
  if (!select_listed_port(port_word, error)) return ended(f, "port: " + error, "no port to check");
  f.add("port: " + std::to_string(sel_port) + " of " + std::to_string(max_port) + ", at " + hex(port[sel_port - 1]) +
        ", from " + port_table_name() + "; backend " + backend_name());
  if (!open_port(o, port[sel_port - 1], error)) return ended(f, "port: " + error, error);
  init_port();
  const probe_outcome outcome = probe_cable(f, backend_kind_in_force() != backend_kind::ppdev);
  f.add(verdict(f, outcome));
  return f.faults.empty() && outcome.answered >= 0 ? 0 : 1;
}

}  // namespace nelvo
