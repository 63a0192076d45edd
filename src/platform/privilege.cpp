#include "platform/privilege.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nelvo {

namespace {

bool dropped = false;

// A decimal id from the environment, strictly; false when unset or not one.
bool id_from(const char* name, unsigned long& id) {
  const char* text = std::getenv(name);
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  id = std::strtoul(text, &end, 10);
  return errno == 0 && *end == 0 && id < 0xFFFFFFFFul;
}

// The user who ran sudo, when sudo started this process as root.
struct sudo_user {
  uid_t uid;
  gid_t gid;
};

bool started_by_sudo(sudo_user& who) {
  unsigned long uid, gid;
  if (secure_execution() || getuid() != 0 || geteuid() != 0) return false;
  if (!id_from("SUDO_UID", uid) || !id_from("SUDO_GID", gid) || uid == 0) return false;
  who = {uid_t(uid), gid_t(gid)};
  return true;
}

// The supplementary groups of SUDO_USER when that name is the user's;
// none when it is not known.
std::vector<gid_t> groups_of(const sudo_user& who) {
  const char* name = std::getenv("SUDO_USER");
  struct passwd entry, *found = nullptr;
  char text[4096];
  if (!name || getpwnam_r(name, &entry, text, sizeof text, &found) != 0 || !found ||
      found->pw_uid != who.uid)
    return {};
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  if (getgrouplist(name, who.gid, groups.data(), &count) < 0) {
    groups.resize(size_t(count));
    if (getgrouplist(name, who.gid, groups.data(), &count) < 0) return {};
  }
  groups.resize(size_t(count));
  return groups;
}

// The bounding set emptied, while the process may still change it (it
// needs CAP_SETPCAP; a setcap install without it keeps the set, and
// no_new_privs keeps any program it runs from gaining by it).
void empty_bounding_set() {
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

// Exactly the capabilities of kept, effective and permitted; none inheritable or ambient.
bool set_capabilities(uint64_t kept, std::string& error) {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
    sets[i].effective = sets[i].permitted = uint32_t(kept >> (32 * i));
  if (syscall(SYS_capset, &header, sets) != 0) {
    error = std::string("cannot give up the capabilities: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool become(uid_t uid, gid_t gid, const std::vector<gid_t>* groups, std::string& error) {
  // Groups first, while the process may still change them.
  if ((groups && setgroups(groups->size(), groups->data()) != 0) || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    error = std::string("cannot return to the user who ran nelvo: ") + std::strerror(errno);
    return false;
  }
  return true;
}

constexpr uint64_t bit(int cap) { return uint64_t(1) << cap; }

// What root keeps to reach and replace files as root expects.
constexpr uint64_t root_file_rights =
    bit(CAP_CHOWN) | bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH) | bit(CAP_FOWNER);

}  // namespace

bool secure_execution() { return getauxval(AT_SECURE) != 0; }

bool drop_privileges(std::string& error) {
  if (dropped) return true;
  sudo_user who{};
  const bool sudo = started_by_sudo(who);
  const bool root = !sudo && !secure_execution() && geteuid() == 0;
  empty_bounding_set();
  if (sudo) {
    std::vector<gid_t> groups = groups_of(who);
    if (!become(who.uid, who.gid, &groups, error)) return false;
  } else if (!root && !become(getuid(), getgid(), nullptr, error)) {
    return false;
  }
  if (!set_capabilities(root ? root_file_rights : 0, error)) return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot keep programs it runs from gaining privileges: ") + std::strerror(errno);
    return false;
  }
  dropped = true;
  return true;
}

bool holds_capability(int cap) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  return sets[cap / 32].effective & (uint32_t(1) << (cap % 32));
}

}  // namespace nelvo
