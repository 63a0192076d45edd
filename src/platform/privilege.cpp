#include "platform/privilege.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nelvo {

bool drop_privileges(std::string& error) {
  gid_t gid = getgid();
  uid_t uid = getuid();
  // Group first, while the user may still change it.
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
    error = std::string("cannot return to the user who ran nelvo: ") + std::strerror(errno);
    return false;
  }
  // The bounding set, where the process may still change it; then no
  // ambient, effective, permitted or inheritable capability at all.
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
    prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) {
    error = std::string("cannot give up the capabilities: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nelvo
