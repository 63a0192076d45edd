/*
 * Holds one claimer pointer; while none is set, claims succeed and leave error untouched.
 */
#include "platform/io_claim.h"

namespace nelvo {

namespace {
port_claimer current = nullptr;
}  // namespace

void set_port_claimer(port_claimer claimer) { current = claimer; }

bool claim_port(uint16_t base, std::string& error) {
  return current == nullptr || current(base, error);
}

}  // namespace nelvo
