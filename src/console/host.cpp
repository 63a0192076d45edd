#include "console/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "platform/dosfs.h"
#include "platform/firmware.h"
#include "platform/io.h"
#include "platform/io_emulated.h"

namespace nelvo {

namespace {

// Kept until the process ends; destroyed in reverse order at exit, the
// trace first, so that its last line is written.
std::unique_ptr<unit_files> emulated_unit;
std::unique_ptr<cable> emulated_cable;
std::unique_ptr<port_io> base_backend;
std::unique_ptr<port_io> delayed_backend;
std::unique_ptr<trace_io> tracer;

bool open_emulated(const host_options& o, std::string& error) {
  std::FILE* probe = std::fopen(o.emulate_dir.c_str(), "r");
  if (!probe) {
    error = "cannot use " + o.emulate_dir + " as the unit's storage: " + std::strerror(errno) +
            "; give an existing directory to --emulate";
    return false;
  }
  std::fclose(probe);
  set_firmware_ports(o.ports);
  uint16_t unit_at = o.unit_at >= 0 ? uint16_t(o.unit_at) : o.ports[0];
  emulated_unit = std::make_unique<unit_files>(o.emulate_dir, o.unit_reply);
  emulated_cable = std::make_unique<cable>(o.ports, unit_at, o.unit, emulated_unit.get());
  base_backend = std::make_unique<emulated_io>(*emulated_cable);
  return true;
}

}  // namespace

bool open_host(const host_options& o, std::string& error) {
  for (const auto& [letter, host_dir] : o.drives) map_drive(letter, host_dir);
  if (o.use == backend::emulate) {
    if (!open_emulated(o, error)) return false;
  } else {
    error = "no printer-port backend is built in yet; use --emulate=DIR";
    return false;
  }
  io = base_backend.get();
  if (o.io_delay > 0) {
    delayed_backend = std::make_unique<delayed_io>(*io, o.io_delay);
    io = delayed_backend.get();
  }
  if (!o.trace.empty()) {
    std::FILE* out = std::fopen(o.trace.c_str(), "w");
    if (!out) {
      error = "cannot write the trace " + o.trace + ": " + std::strerror(errno);
      return false;
    }
    tracer = std::make_unique<trace_io>(*io, out);
    io = tracer.get();
  }
  return true;
}

}  // namespace nelvo
