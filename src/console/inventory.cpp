/*
 * Collects what the host or the emulated cable looks like as a list of one-line texts, and leaves
 * the printing to the caller. For a real host the firmware's table is read first and the kernel's
 * second, because the later steps build on both: cards and adapters are searched when the kernel
 * has no port, and the address for the port I/O trial comes from these tables. One error string is
 * shared by the probes, so its text must be used before the next probe runs. The emulated cable's
 * summary needs nothing but the options.
 */
#include "console/inventory.h"

#include <cstdio>

#include "console/host.h"
#include "lines/lines.h"
#include "platform/privilege.h"
#include "port/firmware.h"
#include "port/io_direct.h"
#include "port/io_ppdev.h"
#include "port/kernel_ports.h"
#include "port/pci_cards.h"

namespace nelvo {

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // The test for the first name must come before the test for the last, since a single name is
  // both and takes no separator. With three names the separators are none, ", " and " and ",
  // giving "a, b and c"; an empty list gives an empty text.
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

namespace {

// Zero words are kept, so the four places stay in the W1,W2,W3,W4 order that --ports uses: 0x378
// alone gives "0x378,0x0,0x0,0x0".
std::string table_words(const std::array<uint16_t, 4>& words) {
  std::vector<std::string> each;
  for (uint16_t w : words) each.push_back(hex(w));
  std::string text;
  for (const std::string& w : each) text += (text.empty() ? "" : ",") + w;
  return text;
}

// With no port in the kernel's table: the cards and adapters it could be.
void cards_and_adapters(const host_paths& paths, std::vector<std::string>& found) {
  for (const pci_card& card : parallel_cards(paths.pci)) {
    std::vector<std::string> ranges;
    for (const io_range& r : card.io) ranges.push_back(hex(r.first) + "-" + hex(r.last));
    // A card without I/O ranges is still reported, as "I/O none", but gets no --ports hint, which
    // needs a first range to take its address from.
    found.push_back("PCI parallel card " + card.slot + ": I/O " + (ranges.empty() ? "none" : listed(ranges)) +
                    (card.io.empty() ? "" : "; try --ports=" + hex(card.io[0].first) + ",0,0,0"));
  }
  for (const std::string& lp : usb_printers(paths.usb))
    found.push_back("USB printer adapter " + lp + ": the usblp driver sends it a stream of bytes to print; it cannot "
                    "move the lines one by one, as the unit's handshake needs");
}

}  // namespace

std::vector<std::string> host_inventory(const host_options& o, const host_paths& paths) {
  std::vector<std::string> found;
  std::array<uint16_t, 4> firmware{};
  std::string error;
  std::vector<uint16_t> ignored;
  if (firmware_port_table(paths, firmware, ignored, error))
    found.push_back("firmware's table: " + table_words(firmware));
  else
    found.push_back("firmware's table: cannot be read: " + error);
  for (uint16_t word : ignored) found.push_back("firmware's table: " + hex(word) + " is no printer port's address, ignored");
  const std::array<uint16_t, 4> kernel = parport_bases(paths.parport);
  std::vector<std::string> bound;
  for (int n = 0; n < 4; ++n) {
    // A zero word is an empty place and is skipped, while n still counts it: with places 0 and 2
    // filled the names are parport0 and parport2.
    if (kernel[size_t(n)] == 0) continue;
    const std::string modes = parport_modes(paths.parport, n);
    bound.push_back("parport" + std::to_string(n) + " at " + hex(kernel[size_t(n)]) +
                    (modes.empty() ? "" : " (modes " + modes + ")"));
  }
  if (!bound.empty()) {
    found.push_back("kernel's table: " + listed(bound));
  } else {
    found.push_back(std::string("kernel's table: no port: ") + no_kernel_port);
    cards_and_adapters(paths, found);
  }
  // Port I/O is tried only on a port that may be opened.
  if (o.use != backend_kind::ppdev && !ports_allowed(o, paths, error)) {
    found.push_back("direct I/O: not tried: " + error);
  } else if (o.use != backend_kind::ppdev) {
    // A given --ports decides even when its first word is 0. Otherwise the first word of the
    // firmware's table is taken, then the kernel's. When all of that yields 0, the branches below
    // either skip the trial or ask about usual_port instead.
    const uint16_t probe = o.ports_given ? o.ports[0] : firmware[0] ? firmware[0] : kernel[0];
    if (probe == 0 && elevated_for_a_user())
      found.push_back(std::string("direct I/O: not tried: no table lists a port, and ") +
                      (secure_execution() ? "a set-user-ID or setcap install" : "nelvo run as root for a user") +
                      " tries port I/O on a listed port alone");
    else
      found.push_back(port_io_allowed(paths, probe ? probe : usual_port, error) ? "direct I/O: allowed"
                                                                                : "direct I/O: refused: " + error);
  }
  // The call finishes before either text is chosen, so the error shown belongs to this attempt and
  // not to an earlier probe.
  if (o.use != backend_kind::direct && !bound.empty())
    found.push_back(ppdev_available(error, paths.parport, paths.dev) ? "ppdev: a device of the kernel's table opens"
                                                                      : "ppdev: " + error);
  if (const std::string rights = rights_for_files(); !rights.empty()) found.push_back("rights: " + rights);
  return found;
}

std::vector<std::string> emulated_cable_inventory(const host_options& o) {
  using kind = lines::fault_kind;
  std::vector<std::string> held, open, crossed;
  for (const lines::line& l : lines::all) {
    const lines::wire_fault& f = o.cable.of(l);
    // The kinds exclude one another, so a line lands in one list at most. A crossing is told from
    // the line whose place is the fault's on, which keeps "D0 with D1" from being repeated as "D1
    // with D0".
    if (f.is == kind::held_low || f.is == kind::held_high)
      held.push_back(std::string(l.name) + (f.is == kind::held_high ? " high" : " low"));
    else if (f.is == kind::open)
      open.push_back(l.name);
    else if (f.is == kind::crossed && cable_faults::at(l) == f.on)
      crossed.push_back(std::string(l.name) + " with " + lines::all[size_t(f.with)].name);
  }
  std::vector<std::string> faults;
  if (!held.empty()) faults.push_back("held: " + listed(held));
  if (!open.empty()) faults.push_back("open: " + listed(open));
  if (!crossed.empty()) faults.push_back("crossed: " + listed(crossed));
  std::string told;
  // Groups without a line were left out above, so the text reads, for example, "held: Busy high;
  // open: D3".
  for (const std::string& f : faults) told += (told.empty() ? "" : "; ") + f;
  return {"emulated cable: " + (faults.empty() ? std::string("every line sound") : told)};
}

}  // namespace nelvo
