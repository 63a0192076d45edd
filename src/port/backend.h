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
