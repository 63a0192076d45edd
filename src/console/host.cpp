#include "console/host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "link/backend.h"
#include "platform/dosfs.h"
#include "platform/firmware.h"
#include "platform/host_paths.h"
#include "platform/io.h"
#include "platform/io_direct.h"
#include "platform/io_emulated.h"
#include "platform/io_ppdev.h"
#include "platform/privilege.h"

namespace nelvo {

namespace {

// Kept until the process ends; destroyed in reverse order at exit, the
// trace first, so that its last line is written.
std::unique_ptr<unit_files> emulated_unit;
std::unique_ptr<cable> emulated_cable;
std::unique_ptr<timed_cable> slow_cable;
std::unique_ptr<port_io> base_backend;
std::unique_ptr<trace_io> tracer;

const host_options* chosen = nullptr;  // the options, for the claim
const char* chosen_backend = "none";

// What the emulated unit says of a PC that broke the protocol: on standard
// error, and in the trace where it stands.
void report_violation(const char* what, unsigned long long access) {
  char text[200];
  std::snprintf(text, sizeof text, "emulated unit: protocol violation at access %llu: %s", access, what);
  std::fprintf(stderr, "%s\n", text);
  if (tracer) tracer->note(text);
}

bool open_emulated(const host_options& o, std::string& error) {
  struct stat st;
  int cause = stat(o.emulate_dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (cause != 0) {
    error = "cannot use " + o.emulate_dir + " as the unit's storage: " + std::strerror(cause) +
            "; give an existing directory to --emulate";
    return false;
  }
  set_firmware_ports(o.ports);
  uint16_t unit_at = o.unit_at >= 0 ? uint16_t(o.unit_at) : o.ports[0];
  set_violation_reporter(report_violation);
  emulated_unit = std::make_unique<unit_files>(o.emulate_dir, o.unit_reply);
  emulated_cable = std::make_unique<cable>(o.ports, unit_at, o.unit, emulated_unit.get());
  chosen_backend = "emulated";
  if (o.io_delay > 0) {
    slow_cable = std::make_unique<timed_cable>(*emulated_cable, o.io_delay);
    base_backend = std::make_unique<emulated_io<timed_cable>>(*slow_cable);
  } else {
    base_backend = std::make_unique<emulated_io<cable>>(*emulated_cable);
  }
  return true;
}

// Direct I/O: the port table (given, the firmware's, or the kernel's), and
// the right to use port I/O.
bool open_direct(const host_options& o, const host_paths& paths, std::string& error) {
  if (!load_direct_port_table(o.ports_given ? &o.ports : nullptr, paths, error)) return false;
  uint16_t probe = uint16_t(firmware_byte(8) | firmware_byte(9) << 8);
  if (!direct_io_allowed(probe, error)) return false;
  base_backend = std::make_unique<direct_io>();
  chosen_backend = "direct";
  return true;
}

// ppdev: the kernel's table; the device is opened once the port is chosen.
void open_ppdev(const host_paths& paths) {
  std::array<uint16_t, 4> bases = parport_bases(paths.parport);
  if (bases[0] == 0) std::fprintf(stderr, "nelvo: %s\n", no_kernel_port);
  set_firmware_ports(bases);
  base_backend = std::make_unique<ppdev_io>(paths.parport, paths.dev);
  chosen_backend = "ppdev";
}

// No option: direct I/O where it may be had and a table lists a port, else
// ppdev, else no port at all and a word on what was tried. Named ports
// (--ports) are reached by direct I/O alone.
void open_automatic(const host_options& o, const host_paths& paths) {
  std::string direct_error, ppdev_error;
  if (open_direct(o, paths, direct_error)) return;
  if (!o.ports_given && ppdev_available(ppdev_error, paths.parport, paths.dev)) {
    open_ppdev(paths);
    return;
  }
  // The two ways may fail for one cause: say it once.
  if (o.ports_given || direct_error.find(ppdev_error) != std::string::npos) ppdev_error.clear();
  std::fprintf(stderr, "nelvo: no printer port can be reached: %s%s%s\n", direct_error.c_str(),
               ppdev_error.empty() ? "" : "; ", ppdev_error.c_str());
  set_firmware_ports({0, 0, 0, 0});
  base_backend = std::make_unique<direct_io>();  // never reached with no port
}

// Once the port is open: no privilege beyond the user's from here on; then
// what the user named is opened with the user's rights, the trace first.
// From then on the backend (or its trace) is in force, and without a trace
// or a slow bus the routines that make many accesses reach the emulated
// cable directly.
bool claim_then_settle(uint16_t base, std::string& error) {
  io = base_backend.get();
  if (!io->claim(base, error) || !drop_privileges(error)) return false;
  if (!slow_cable && chosen->use == backend::emulate) wire = emulated_cable.get();
  if (chosen->trace.empty()) return true;
  // It holds every byte moved: for the user alone.
  int out = open(chosen->trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    error = "cannot write the trace " + chosen->trace + ": " + std::strerror(errno);
    return false;
  }
  tracer = std::make_unique<trace_io>(*io, out);
  io = tracer.get();
  wire = nullptr;
  return true;
}

// The backend in force until the port is claimed: the claim settles the
// process and puts the backend itself in force.
class settling_io final : public port_io {
 public:
  uint8_t read(uint16_t address) override { return base_backend->read(address); }
  void write(uint16_t address, uint8_t value) override { base_backend->write(address, value); }
  bool claim(uint16_t base, std::string& error) override { return claim_then_settle(base, error); }
};
settling_io settling;

}  // namespace

const char* backend_name() { return chosen_backend; }

bool open_host(const host_options& o, std::string& error) {
  chosen = &o;
  host_paths paths;
  for (const auto& [letter, host_dir] : o.drives) map_drive(letter, host_dir);
  switch (o.use) {
    case backend::emulate:
      // The emulated unit needs no privilege at all.
      if (!drop_privileges(error) || !open_emulated(o, error)) return false;
      break;
    case backend::direct:
      if (!open_direct(o, paths, error)) return false;
      break;
    case backend::ppdev:
      open_ppdev(paths);
      break;
    case backend::automatic:
      open_automatic(o, paths);
      break;
  }
  io = &settling;
  return true;
}

}  // namespace nelvo
