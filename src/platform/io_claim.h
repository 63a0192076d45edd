// Making the registers of the chosen port reachable before the first access
// to them. The emulated cable needs nothing; direct I/O asks the kernel for
// the three addresses, ppdev opens and claims the port's device.
#pragma once
#include <cstdint>
#include <string>

namespace nelvo {

using port_claimer = bool (*)(uint16_t base, std::string& error);

// Set once at start by the backend that needs it.
void set_port_claimer(port_claimer claimer);

// False with a one-line cause and way out in error.
bool claim_port(uint16_t base, std::string& error);

}  // namespace nelvo
