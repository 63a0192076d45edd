/*
 * Switches the backend and the inline cable together, so that a scope's end brings back the
 * matching pair.
 */
#include "port/backend.h"

namespace nelvo {

cable* wire = nullptr;

void use_backend(port_io* backend, cable* inline_cable) {
  io = backend;
  wire = inline_cable;
}

backend_scope::backend_scope(port_io* backend, cable* inline_cable) : before_(io), before_cable_(wire) {
  use_backend(backend, inline_cable);
}

backend_scope::~backend_scope() { use_backend(before_, before_cable_); }

}  // namespace nelvo
