#include "port/backend.h"

namespace nelvo {

cable* wire = nullptr;

void use_backend(port_io* backend, cable* inline_cable) {
  io = backend;
  wire = inline_cable;
}

}  // namespace nelvo
