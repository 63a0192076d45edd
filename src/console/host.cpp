#include "console/host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "link/sync.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/host_files.h"
#include "platform/privilege.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "port/backend.h"
#include "port/emulated_io.h"
#include "port/firmware.h"
#include "port/io.h"
#include "port/io_direct.h"
#include "port/io_ppdev.h"
#include "port/kernel_ports.h"
#include "port/pci_cards.h"
#include "text/shown.h"

namespace nelvo {

namespace {

// Kept until the process ends; destroyed in reverse order at exit, the
// trace first, so that its last line is written.
std::unique_ptr<unit_files> emulated_unit;
std::unique_ptr<cable> emulated_cable;
std::unique_ptr<timed_cable> slow_cable;
std::unique_ptr<port_io> base_backend;
std::unique_ptr<trace_io> tracer;

backend_kind chosen_kind = backend_kind::automatic;
const char* chosen_table = "no table";

// Of a trace on standard error: nelvo's own lines, the unit's, and the
// console's where standard output goes to the same pipe or file, are notes
// of it in their place among the accesses, put out at once, so that what
// reads the stream reads a live trace. Before the trace begins and after it
// ends, the notes go to standard error alone.
bool traced_on_standard_error = false;
void note_now(const char* prefix, const char* text, size_t length) {
  if (tracer) return tracer->say(prefix, text, length);
  put_note(prefix, text, length);
}
void host_line_noted(const char* text, size_t length) { note_now("nelvo: ", text, length); }
void unit_line_noted(const char* line) { note_now("", line, std::strlen(line)); }
// Each piece the console shows, a note where it is shown; its lines apart.
void console_noted(const char* text, size_t length) {
  while (length > 0) {
    const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
    const size_t piece = end ? size_t(end - text) : length;
    if (piece > 0 || end) note_now("console: ", text, piece);
    const size_t taken = end ? piece + 1 : piece;
    text += taken;
    length -= taken;
  }
}

// What the emulated unit says of a PC that broke the protocol: on standard
// error, and in the trace where it stands.
void report_violation(const char* what, unsigned long long access) {
  char text[200];
  std::snprintf(text, sizeof text, "emulated unit: protocol violation at access %llu: %s", access, what);
  if (traced_on_standard_error) return unit_line_noted(text);
  std::fprintf(stderr, "%s\n", text);
  if (tracer) tracer->note(text);
}

// The pace of the connect-wait loop: see attempt_rest. On the emulated
// cable at full speed an attempt costs next to no time; it takes what its
// accesses would take on a real port, in the same rest.
constexpr double real_port_access = 1e-6;  // seconds an access, as an ISA port

struct {
  double began;  // processor time
  unsigned long long accesses;
} attempt;

void attempt_begins() { attempt = {cpu_seconds(), emulated_cable ? emulated_cable->accesses() : 0}; }

double attempt_failed() {
  if (traced_on_standard_error && tracer) tracer->put_out();  // a wait for the unit, read as it goes
  if (emulated_cable && !slow_cable) {
    const double took = double(emulated_cable->accesses() - attempt.accesses) * real_port_access;
    return attempt_rest(took, took);
  }
  return attempt_rest(cpu_seconds() - attempt.began, 0);
}

const attempt_pacer pacing = {attempt_begins, attempt_failed};

bool open_emulated(const host_options& o, std::string& error) {
  emulated_unit = std::make_unique<unit_files>(o.emulate_dir, o.unit_reply, o.unit_hook, o.unit.other_choices);
  if (!emulated_unit->ready(error)) return false;
  set_firmware_ports(o.ports);
  chosen_table = o.ports_given ? "--ports" : "the emulated cable's own table";
  uint16_t unit_at = o.unit_at >= 0 ? uint16_t(o.unit_at) : o.ports[0];
  set_violation_reporter(report_violation);
  emulated_cable = std::make_unique<cable>(o.ports, unit_at, o.unit, emulated_unit.get(), o.cable);
  chosen_kind = backend_kind::emulate;
  if (o.io_delay > 0) {
    slow_cable = std::make_unique<timed_cable>(*emulated_cable, o.io_delay);
    base_backend = std::make_unique<emulated_io<timed_cable>>(*slow_cable);
  } else {
    base_backend = std::make_unique<emulated_io<cable>>(*emulated_cable);
  }
  return true;
}

bool listed(const std::array<uint16_t, 4>& table, uint16_t address) {
  return std::find(table.begin(), table.end(), address) != table.end();
}

// A set-user-ID or setcap install, and an elevation tool that runs nelvo
// as root for a user, serve users who may not own the machine: they open
// only a port that the firmware's table or the kernel's lists or a PCI
// parallel card holds, never an address of the machine's own (the keyboard
// controller, the CMOS index, the reset register).
bool only_listed_ports(const std::array<uint16_t, 4>& given, const host_paths& paths, std::string& error) {
  std::array<uint16_t, 4> firmware = {0, 0, 0, 0};
  std::string unread;  // a table that cannot be read lists nothing
  std::vector<uint16_t> ignored;
  firmware_port_table(paths, firmware, ignored, unread);
  std::array<uint16_t, 4> kernel = parport_bases(paths.parport);
  std::vector<pci_card> cards = parallel_cards(paths.pci);
  for (uint16_t address : given) {
    if (address == 0 || listed(firmware, address) || listed(kernel, address) || on_a_parallel_card(cards, address))
      continue;
    const bool installed = secure_execution();
    char text[400];
    std::snprintf(text, sizeof text,
                  "--ports names 0x%x, which no port table lists and no PCI parallel card holds: %s opens "
                  "only such a port (modprobe parport_pc io=0x%x lists it, or run nelvo as root%s%s%s)",
                  unsigned(address),
                  installed ? "a set-user-ID or setcap install" : "nelvo run as root for a user (sudo, run0, pkexec, doas)",
                  unsigned(address), installed ? "" : " with ", installed ? "" : elevation_variables(),
                  installed ? "" : " unset");
    error = text;
    return false;
  }
  return true;
}

// Direct I/O: the port table (given, the firmware's, or the kernel's), and
// the right to use port I/O.
bool open_direct(const host_options& o, const host_paths& paths, std::string& error) {
  std::array<uint16_t, 4> table;
  if (!direct_port_table(o.ports_given ? &o.ports : nullptr, paths, table, error, &chosen_table)) {
    // A port no table lists can be named, where direct I/O may be had and
    // no elevation confines it to the listed ones.
    std::string refused;
    if (!elevated_for_a_user() && port_io_allowed(paths, usual_port, refused))
      error += ", or name the port with --ports=0xADDR,0,0,0";
    return false;
  }
  if (!port_io_allowed(paths, table[0], error)) return false;
  set_firmware_ports(table);
  base_backend = std::make_unique<direct_io>();
  chosen_kind = backend_kind::direct;
  return true;
}

// ppdev: the kernel's table; the device is opened once the port is chosen.
// False when the kernel's table lists no port.
bool open_ppdev(const host_paths& paths, std::string& error) {
  std::array<uint16_t, 4> bases = parport_bases(paths.parport);
  if (bases[0] == 0) return error = no_kernel_port, false;
  set_firmware_ports(bases);
  chosen_table = "the kernel's table";
  base_backend = std::make_unique<ppdev_io>(bases, paths.dev);
  chosen_kind = backend_kind::ppdev;
  return true;
}

// No option: direct I/O where it may be had and a table lists a port, else
// ppdev, else no port at all and a word on what was tried. Named ports
// (--ports) are reached by direct I/O alone.
bool open_automatic(const host_options& o, const host_paths& paths, std::string& error) {
  std::string direct_error, ppdev_error;
  if (open_direct(o, paths, direct_error)) return true;
  if (!o.ports_given && ppdev_available(ppdev_error, paths.parport, paths.dev) && open_ppdev(paths, ppdev_error))
    return true;
  // The two ways may fail for one cause: say it once.
  if (o.ports_given || direct_error.find(ppdev_error) != std::string::npos) ppdev_error.clear();
  error = "no printer port can be reached: " + direct_error + (ppdev_error.empty() ? "" : "; ") + ppdev_error;
  return false;
}

}  // namespace

double attempt_rest(double took, double owed) {
  constexpr double rest_factor = 12, least_rest = 0.1, most_rest = 0.5;
  return owed + std::clamp(rest_factor * took, least_rest, most_rest);
}

backend_kind backend_kind_in_force() { return chosen_kind; }

const char* backend_name() {
  switch (chosen_kind) {
    case backend_kind::direct: return "direct";
    case backend_kind::ppdev: return "ppdev";
    case backend_kind::emulate: return "emulated";
    case backend_kind::automatic: break;
  }
  return "none";
}

bool port_io_allowed(const host_paths& paths, uint16_t base, std::string& error) {
  if (paths.port_io_allowed) return paths.port_io_allowed(base, error);
  return direct_io_allowed(base, error, ppdev_way(paths.parport));
}
const char* port_table_name() { return chosen_table; }

bool ports_allowed(const host_options& o, const host_paths& paths, std::string& error) {
  return !o.ports_given || o.use == backend_kind::emulate || !elevated_for_a_user() ||
         only_listed_ports(o.ports, paths, error);
}

bool open_host(const host_options& o, const host_paths& paths, std::string& error) {
  chosen_kind = backend_kind::automatic;
  set_firmware_ports({0, 0, 0, 0});  // no port until a backend gives its table
  for (const auto& [letter, host_dir] : o.drives) map_drive(letter, host_dir);
  if (!ports_allowed(o, paths, error)) return false;
  switch (o.use) {
    case backend_kind::emulate:
      // The emulated unit needs no privilege at all.
      return drop_privileges(error) && open_emulated(o, error);
    case backend_kind::direct:
      return open_direct(o, paths, error);
    case backend_kind::ppdev:
      return open_ppdev(paths, error);
    case backend_kind::automatic:
      return open_automatic(o, paths, error);
  }
  return false;
}

bool open_port(const host_options& o, uint16_t base, std::string& error) {
  if (!base_backend->claim(base, error) || !drop_privileges(error)) return false;
  set_attempt_pacer(&pacing);
  // From here on, with the user's rights alone: the trace first.
  if (o.trace.empty()) {
    use_backend(base_backend.get(), slow_cable ? nullptr : emulated_cable.get());
    return true;
  }
  // "-": standard error, beside the program's own lines.
  int out = o.trace == "-" ? fcntl(2, F_DUPFD_CLOEXEC, 3) : open_private_output(o.trace, error);
  if (out < 0 && o.trace == "-") error = std::string("standard error: ") + std::strerror(errno);
  if (out < 0) return error = "cannot write the trace " + with_rights_note(error), false;
  tracer = std::make_unique<trace_io>(*base_backend, out, o.trace == "-" ? "on standard error" : text::shown(o.trace.c_str()),
                                      o.trace_time);
  use_backend(tracer.get());
  return true;
}

void trace_on_standard_error() {
  traced_on_standard_error = true;
  divert_host_lines(host_line_noted);
  set_unit_teller(unit_line_noted);
  if (output_joins_standard_error()) divert_console(console_noted);
}

std::string no_port_listed(const host_options& o) {
  if (!o.ports_given || o.ports[0] != 0) return "no table lists a printer port";
  uint16_t first = usual_port;
  for (uint16_t word : o.ports)
    if (word != 0) {
      first = word;
      break;
    }
  char text[200];
  std::snprintf(text, sizeof text,
                "--ports gives 0 as its first word, and a word of 0 ends the table: it lists no port; give the "
                "port's address first (--ports=0x%x,0,0,0)",
                unsigned(first));
  return text;
}

bool close_trace() {
  if (!tracer) return true;
  tracer->close();
  return !tracer->failed();
}

void open_port(const host_options& o, uint16_t base) {
  std::string error;
  if (!open_port(o, base, error)) host_failure(error);
}

}  // namespace nelvo
