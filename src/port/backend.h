// How the link's primitives reach the port: the routines that make many
// accesses run with the backend in force, or, when that is the emulated
// cable itself, with the cable, whose accesses are then made inline so
// that the emulated link runs at the speed of the unit's model.
#pragma once
#include "emulator/cable.h"
#include "port/io.h"

namespace nelvo {

// Puts backend in force for every register access from now on (none: no
// port is open). inline_cable: the emulated cable when it is that backend
// with nothing between (no trace, no slow bus).
void use_backend(port_io* backend, cable* inline_cable = nullptr);

// Puts a backend in force (as use_backend) for as long as it lives, and
// the one in force before it back at its end, however the scope is left.
class backend_scope {
 public:
  explicit backend_scope(port_io* backend, cable* inline_cable = nullptr);
  ~backend_scope();
  backend_scope(const backend_scope&) = delete;
  backend_scope& operator=(const backend_scope&) = delete;

 private:
  port_io* before_;
  cable* before_cable_;
};

// The emulated cable when it is the backend in force with nothing between;
// else none. Set by use_backend alone.
extern cable* wire;

// Runs a routine that makes many accesses: each instance of it reaches the
// port only through port.read and port.write.
template <class routine>
[[gnu::always_inline]] inline auto with_backend(routine&& run) {
  return wire ? run(*wire) : run(*io);
}

}  // namespace nelvo
