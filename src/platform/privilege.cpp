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
#include <string>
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

// The user an elevation tool started this process as root for.
struct invoker {
  uid_t uid;
  gid_t gid;
  std::string name;  // the user's name, for the groups; "" when unknown
  const char* tool;  // what ran nelvo for the user
};

// The user whose rights are in force for an elevation tool, for messages.
std::string rights_of_user;

// The password entry of a user, by name or by uid.
bool user_named(const char* name, passwd& entry, std::vector<char>& text) {
  passwd* found = nullptr;
  return name && getpwnam_r(name, &entry, text.data(), text.size(), &found) == 0 && found;
}
bool user_numbered(uid_t uid, passwd& entry, std::vector<char>& text) {
  passwd* found = nullptr;
  return getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found;
}

// sudo, and run0 as sudo does: SUDO_UID (a user's), SUDO_GID, and
// SUDO_USER for the groups when that name is the user's.
bool by_sudo(invoker& who) {
  unsigned long uid, gid;
  passwd entry;
  std::vector<char> text(4096);
  // A uid that names no user is no user's: the process stays root.
  if (!id_from("SUDO_UID", uid) || !id_from("SUDO_GID", gid) || !user_numbered(uid_t(uid), entry, text))
    return false;
  const char* name = std::getenv("SUDO_USER");
  bool named = user_named(name, entry, text) && entry.pw_uid == uid;
  who = {uid_t(uid), gid_t(gid), named ? name : "", "sudo"};
  return true;
}

// pkexec: PKEXEC_UID; the group and the name from the user's entry.
bool by_pkexec(invoker& who) {
  unsigned long uid;
  passwd entry;
  std::vector<char> text(4096);
  if (!id_from("PKEXEC_UID", uid) || !user_numbered(uid_t(uid), entry, text)) return false;
  who = {entry.pw_uid, entry.pw_gid, entry.pw_name, "pkexec"};
  return true;
}

// doas: DOAS_USER, the user's name.
bool by_doas(invoker& who) {
  passwd entry;
  std::vector<char> text(4096);
  if (!user_named(std::getenv("DOAS_USER"), entry, text)) return false;
  who = {entry.pw_uid, entry.pw_gid, entry.pw_name, "doas"};
  return true;
}

// The user an elevation tool ran this process as root for: sudo's,
// run0's, pkexec's or doas's own record of whom it ran for, believed only
// when the process really runs as root (not set-user-ID) and it names
// another user than root.
bool started_for_a_user(invoker& who) {
  if (secure_execution() || getuid() != 0 || geteuid() != 0) return false;
  for (bool (*tool)(invoker&) : {by_sudo, by_pkexec, by_doas})
    if (tool(who)) return who.uid != 0;
  return false;
}

// The supplementary groups of the user by name; none when the name is not
// known.
std::vector<gid_t> groups_of(const invoker& who) {
  if (who.name.empty()) return {};
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  if (getgrouplist(who.name.c_str(), who.gid, groups.data(), &count) < 0) {
    groups.resize(size_t(count));
    if (getgrouplist(who.name.c_str(), who.gid, groups.data(), &count) < 0) return {};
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

bool run_for_a_user() {
  invoker who{};
  return started_for_a_user(who);
}

bool drop_privileges(std::string& error) {
  if (dropped) return true;
  invoker who{};
  const bool for_user = started_for_a_user(who);
  const bool root = !for_user && !secure_execution() && geteuid() == 0;
  empty_bounding_set();
  if (for_user) {
    std::vector<gid_t> groups = groups_of(who);
    if (!become(who.uid, who.gid, &groups, error)) return false;
    rights_of_user = "with the rights of " + (who.name.empty() ? "uid " + std::to_string(who.uid) : who.name) +
                     ", for whom " + who.tool + " ran nelvo (run it from a root shell to use root's rights)";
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

std::string with_rights_note(const std::string& error) {
  for (int cause : {EACCES, EPERM})
    if (!rights_of_user.empty() && error.ends_with(std::strerror(cause))) return error + ", " + rights_of_user;
  return error;
}

bool holds_capability(int cap) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  return sets[cap / 32].effective & (uint32_t(1) << (cap % 32));
}

}  // namespace nelvo
