// Where the host keeps what the real backends read: physical memory, the
// kernel's parport table, the device nodes and the lockdown state. Tests
// point them at a scratch directory.
#pragma once
#include <string>

namespace nelvo {

struct host_paths {
  std::string mem = "/dev/mem";
  std::string parport = "/proc/sys/dev/parport";  // parportN/base-addr
  std::string dev = "/dev";                       // parportN
  std::string lockdown = "/sys/kernel/security/lockdown";
};

}  // namespace nelvo
