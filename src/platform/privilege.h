// Giving up, once the port is open, every privilege beyond the invoking
// user's: a set-user-ID or set-group-ID install goes back to the real user
// and group for good, and every capability is dropped.
#pragma once
#include <string>

namespace nelvo {

// False with the cause when a privilege could not be given up.
bool drop_privileges(std::string& error);

}  // namespace nelvo
