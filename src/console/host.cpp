#include "console/host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "platform/dosfs.h"
#include "platform/firmware.h"
#include "platform/io.h"
#include "platform/io_claim.h"
#include "platform/io_direct.h"
#include "platform/io_emulated.h"
#include "platform/io_ppdev.h"

namespace nelvo {

namespace {

// Kept until the process ends; destroyed in reverse order at exit, the
// trace first, so that its last line is written.
std::unique_ptr<unit_files> emulated_unit;
std::unique_ptr<cable> emulated_cable;
std::unique_ptr<timed_cable> slow_cable;
std::unique_ptr<port_io> base_backend;
std::unique_ptr<trace_io> tracer;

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
  emulated_unit = std::make_unique<unit_files>(o.emulate_dir, o.unit_reply);
  emulated_cable = std::make_unique<cable>(o.ports, unit_at, o.unit, emulated_unit.get());
  if (o.io_delay > 0) {
    slow_cable = std::make_unique<timed_cable>(*emulated_cable, o.io_delay);
    base_backend = std::make_unique<emulated_io<timed_cable>>(*slow_cable);
  } else {
    base_backend = std::make_unique<emulated_io<cable>>(*emulated_cable);
  }
  return true;
}

const char mem_device[] = "/dev/mem";

// Direct I/O: the firmware's own table, and the right to use port I/O.
bool open_direct(std::string& error) {
  if (!load_firmware_area(mem_device, error)) {
    error += "; run as root (CAP_SYS_RAWIO), or join group lp and use --ppdev";
    return false;
  }
  uint16_t probe = uint16_t(firmware_byte(8) | firmware_byte(9) << 8);
  if (!direct_io_allowed(probe ? probe : 0x378, error)) return false;
  base_backend = std::make_unique<direct_io>();
  set_port_claimer(claim_direct_port);
  return true;
}

// ppdev: the kernel's table; the device is opened once the port is chosen.
void open_ppdev() {
  set_firmware_ports(parport_bases());
  base_backend = std::make_unique<ppdev_io>();
  set_port_claimer(claim_ppdev_port);
}

// No option: direct I/O where it may be had, else ppdev, else no port at all.
void open_automatic() {
  std::string direct_error, ppdev_error;
  if (open_direct(direct_error)) return;
  if (ppdev_available(ppdev_error)) {
    open_ppdev();
    return;
  }
  std::fprintf(stderr, "nelvo: no printer port can be reached: %s; %s\n", direct_error.c_str(),
               ppdev_error.c_str());
  set_firmware_ports({0, 0, 0, 0});
  base_backend = std::make_unique<direct_io>();  // never reached with no port
}

}  // namespace

bool open_host(const host_options& o, std::string& error) {
  for (const auto& [letter, host_dir] : o.drives) map_drive(letter, host_dir);
  switch (o.use) {
    case backend::emulate:
      if (!open_emulated(o, error)) return false;
      break;
    case backend::direct:
      if (!open_direct(error)) return false;
      break;
    case backend::ppdev:
      open_ppdev();
      break;
    case backend::automatic:
      open_automatic();
      break;
  }
  io = base_backend.get();
  if (!o.trace.empty()) {
    // It holds every byte moved: for the user alone.
    int out = open(o.trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
      error = "cannot write the trace " + o.trace + ": " + std::strerror(errno);
      return false;
    }
    tracer = std::make_unique<trace_io>(*io, out);
    io = tracer.get();
  }
  // Without a trace or a slow bus, the routines that make many accesses
  // reach the emulated cable directly.
  if (!tracer && !slow_cable && o.use == backend::emulate) wire = emulated_cable.get();
  return true;
}

}  // namespace nelvo
