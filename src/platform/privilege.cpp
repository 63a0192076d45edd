#include "platform/privilege.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/shown.h"

namespace nelvo {

namespace {

bool dropped = false;

// The user an elevation tool started this process as root for.
struct invoker {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // the user's name, for the groups
  const char* tool = nullptr;  // what ran nelvo for the user; none: no tool
  const char* variables = nullptr;  // the tool's record of whom it ran for
};

// The user whose rights are in force for an elevation tool, for messages.
std::string rights_of_user;

// A password entry, by name or by uid, with room that grows until the
// entry fits (a long GECOS field, a directory service's entry).
enum class lookup_result { found, no_user, failed };
template <class key, class query>
lookup_result look_up(key k, query get, passwd& entry, std::vector<char>& room, int& cause) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  room.resize(size > 0 ? size_t(size) : 16384);
  for (;;) {
    passwd* found = nullptr;
    cause = get(k, &entry, room.data(), room.size(), &found);
    if (cause == ERANGE && room.size() < (size_t(1) << 24)) {
      room.resize(room.size() * 2);
      continue;
    }
    if (cause == 0) return found ? lookup_result::found : lookup_result::no_user;
    return lookup_result::failed;
  }
}

// A decimal id, strictly: digits alone, below 2^32 - 1 (which is -1).
bool id_of(const char* text, unsigned long& id) {
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  id = std::strtoul(text, &end, 10);
  return errno == 0 && *end == 0 && id < 0xFFFFFFFFul;
}

// The user a variable of an elevation tool names: by uid (SUDO_UID,
// PKEXEC_UID) or by name (SUDO_USER, DOAS_USER). False with why, the
// variable and its value in it.
bool user_of(const char* variable, bool by_uid, passwd& entry, std::vector<char>& room, std::string& why) {
  const char* value = std::getenv(variable);
  const std::string said = std::string(variable) + "=" + text::shown(value);
  unsigned long uid = 0;
  int cause = 0;
  lookup_result got;
  if (by_uid) {
    if (!id_of(value, uid)) return why = said + ": not a user id", false;
    got = look_up(uid_t(uid), getpwuid_r, entry, room, cause);
  } else {
    got = look_up(value, getpwnam_r, entry, room, cause);
  }
  if (got == lookup_result::found) return true;
  why = got == lookup_result::no_user ? said + ": names no user of this system"
                                      : said + ": the user database cannot be read: " + std::strerror(cause);
  return false;
}

// The groups of the user by name: the group given first, then every
// other the group database names for that user.
std::vector<gid_t> groups_of(const invoker& who) {
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  while (getgrouplist(who.name.c_str(), who.gid, groups.data(), &count) < 0) {
    groups.resize(std::max(size_t(count), groups.size() * 2));
    count = int(groups.size());
  }
  groups.resize(size_t(count));
  return groups;
}

// The one user that the variables of the elevation tools set name. Each
// must name that user, SUDO_GID one of that user's groups; a tool's
// record that cannot be checked is no record to act on. False with why.
bool invoker_of_environment(invoker& who, std::string& why) {
  struct record {
    const char* variable;
    const char* tool;
    const char* variables;
    bool by_uid;
  };
  static const record records[] = {
      {"SUDO_UID", "sudo", "SUDO_UID, SUDO_GID and SUDO_USER", true},
      {"SUDO_USER", "sudo", "SUDO_UID, SUDO_GID and SUDO_USER", false},
      {"PKEXEC_UID", "pkexec", "PKEXEC_UID", true},
      {"DOAS_USER", "doas", "DOAS_USER", false},
  };
  std::string first;  // the first variable that named a user, as it was set
  std::vector<char> room;  // for the entries looked up
  for (const record& r : records) {
    if (!std::getenv(r.variable)) continue;
    passwd entry;
    if (!user_of(r.variable, r.by_uid, entry, room, why)) return false;
    const std::string said = std::string(r.variable) + "=" + text::shown(std::getenv(r.variable));
    if (!who.tool) {
      who = {entry.pw_uid, entry.pw_gid, entry.pw_name, r.tool, r.variables};
      first = said;
    } else if (entry.pw_uid != who.uid) {
      why = first + " and " + said + " name different users: whom nelvo runs for is not clear; unset the "
            "variables of the tool that did not start it";
      return false;
    }
  }
  if (const char* gid_text = std::getenv("SUDO_GID")) {
    const std::string said = std::string("SUDO_GID=") + text::shown(gid_text);
    unsigned long gid = 0;
    if (!id_of(gid_text, gid)) return why = said + ": not a group id", false;
    if (!who.tool) return why = said + ": no SUDO_UID beside it names whose group it is", false;
    const std::vector<gid_t> groups = groups_of(who);
    if (std::find(groups.begin(), groups.end(), gid_t(gid)) == groups.end())
      return why = said + ": no group of " + who.name + "'s, whom the other variables name", false;
    who.gid = gid_t(gid);
  }
  return true;
}

// Whom an elevation tool ran this process as root for, believed only when
// the process really runs as root (not set-user-ID); tool none when no
// tool did, or when it ran nelvo for root. False with why nelvo must not
// run.
bool find_invoker(invoker& who, std::string& why) {
  who = {};
  if (secure_execution() || getuid() != 0 || geteuid() != 0) return true;
  if (!invoker_of_environment(who, why)) return who = {}, false;
  if (who.uid == 0) who.tool = nullptr;
  return true;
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

bool check_invoker(std::string& error) {
  invoker who;
  if (find_invoker(who, error)) return true;
  error = "cannot tell whom nelvo runs for: " + error;
  return false;
}

bool run_for_a_user() {
  invoker who;
  std::string ignored;
  return find_invoker(who, ignored) && who.tool;
}

bool elevated_for_a_user() { return secure_execution() || run_for_a_user(); }

std::string rights_for_files() {
  invoker who;
  std::string ignored;
  if (find_invoker(who, ignored) && who.tool)
    return "files are opened with the rights of " + who.name + " (uid " + std::to_string(who.uid) + "), for whom " +
           who.tool + " ran nelvo, not with root's";
  if (secure_execution())
    return "files are opened with the rights of uid " + std::to_string(getuid()) +
           ", who ran this privileged install, not with the install's";
  return "";
}

const char* elevation_variables() {
  invoker who;
  std::string ignored;
  return find_invoker(who, ignored) && who.tool ? who.variables : "";
}

bool drop_privileges(std::string& error) {
  if (dropped) return true;
  invoker who;
  if (!find_invoker(who, error)) return error = "cannot tell whom nelvo runs for: " + error, false;
  const bool for_user = who.tool != nullptr;
  const bool root = !for_user && !secure_execution() && geteuid() == 0;
  empty_bounding_set();
  if (for_user) {
    std::vector<gid_t> groups = groups_of(who);
    if (!become(who.uid, who.gid, &groups, error)) return false;
    rights_of_user = "with the rights of " + who.name + ", for whom " + who.tool +
                     " ran nelvo (for root's own rights, run it as root with " + who.variables + " unset)";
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
