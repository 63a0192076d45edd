#include "platform/received_file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files.h"
#include "platform/privilege.h"
#include "platform/process.h"

namespace nelvo {

namespace {

// The directory a download writes into, held open for the whole download;
// its host path, for messages, or why it could not be opened (what each
// file made in it fails with).
int target_fd = -1;
std::string target_path;
std::string target_error;

// The one file that dos_create has open: its temporary name and the name it
// takes in the target directory.
struct created_file {
  std::FILE* stream = nullptr;
  char temp[16] = {};
  char target[16] = {};
  bool existed = false;
} created;

// On a signal or at exit, while a file is open: a new file keeps what
// arrived, an existing one stays as it was.
void end_created() {
  if (!created.temp[0]) return;
  if (created.existed || renameat(target_fd, created.temp, target_fd, created.target) != 0)
    unlinkat(target_fd, created.temp, 0);
  created.temp[0] = 0;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Why the user may not replace the existing file st of the target
// directory; none when the user may.
const char* may_not_replace(const char* name, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (!(st.st_mode & S_IWUSR)) return "read-only";
  if (faccessat(target_fd, name, W_OK, 0) != 0) return std::strerror(errno);  // not the user's to write
  // In a sticky directory only the owner of a file (or of the directory),
  // or a process that holds CAP_FOWNER, may rename over it.
  struct stat d;
  uid_t me = geteuid();
  if (fstat(target_fd, &d) != 0) return std::strerror(errno);
  if ((d.st_mode & S_ISVTX) && st.st_uid != me && d.st_uid != me && !holds_capability(CAP_FOWNER))
    return "another user's file in a sticky directory";
  return nullptr;
}

// A new temporary file ".nelvo-XXXXXX" in the target directory, its name
// in name (room for 16).
int make_temp(char* name) {
  std::string made;
  const int fd = create_temp_in(target_fd, ".nelvo-", made);
  if (fd >= 0) std::strcpy(name, made.c_str());
  return fd;
}

// The extended attributes of the file being replaced, on its successor;
// file capabilities never pass to received data.
void copy_attributes(const char* from_name, int to) {
  int from = openat(target_fd, from_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return;
  static char names[65536], value[65536];
  ssize_t length = flistxattr(from, names, sizeof names);
  for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
    const char* name = names + at;
    if (std::strcmp(name, "security.capability") == 0) continue;
    ssize_t size = fgetxattr(from, name, value, sizeof value);
    if (size >= 0) fsetxattr(to, name, value, size_t(size), 0);
  }
  close(from);
}

// The owner, group, mode and attributes of the file being replaced, as far
// as the process may set them; never set-user-ID, set-group-ID or sticky.
void take_over(int fd, const char* from_name, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not allowed: the file becomes the user's own.
  }
  fchmod(fd, st.st_mode & 0777);
  copy_attributes(from_name, fd);
}

}  // namespace

lookup dos_open_target(const char* dos_dir, std::string& error) {
  dos_close_target();
  std::string host;
  lookup got = host_path(dos_dir[0] ? dos_dir : ".", entry_kind::directory, false, host, error);
  if (got != lookup::found) {
    target_error = error;
    return got;
  }
  return host_open_target(host.c_str(), error) ? lookup::found : lookup::missing;
}

bool host_open_target(const char* dir, std::string& error) {
  dos_close_target();
  target_path = dir;
  // Names are joined to it with a slash of their own.
  while (target_path.size() > 1 && target_path.back() == '/') target_path.pop_back();
  target_fd = open_directory(target_path);
  if (target_fd < 0) {
    error = target_error = shown_path(target_path) + ": " + std::strerror(errno);
  }
  return target_fd >= 0;
}

bool target_writable(std::string& error) {
  if (target_fd >= 0 && faccessat(target_fd, ".", W_OK | X_OK, 0) == 0) return true;
  if (target_fd >= 0) error = shown_path(target_path) + ": " + std::strerror(errno);
  return false;
}

void dos_close_target() {
  if (target_fd >= 0) close(target_fd);
  target_fd = -1;
}

std::string target_file_path(const char* name) { return shown_path(target_path + "/" + name); }

std::FILE* dos_create(const char* name, std::string& error) {
  if (target_fd < 0) {
    error = target_error;
    return nullptr;
  }
  if (std::strlen(name) >= sizeof created.target) {
    error = target_file_path(name) + ": no 8.3 name";
    return nullptr;
  }
  std::string entry;
  lookup got = find_entry(target_fd, target_path, name, entry_kind::any, entry, error);
  if (got == lookup::ambiguous) return nullptr;
  struct stat st;
  created.existed = got == lookup::found;
  if (created.existed) {
    const char* refused = fstatat(target_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                              ? std::strerror(errno)
                              : may_not_replace(entry.c_str(), st);
    if (refused) {
      error = target_file_path(entry.c_str()) + ": " + refused;
      return nullptr;
    }
  }
  std::strcpy(created.target, created.existed ? entry.c_str() : name);
  static bool cleanup_registered = false;
  if (!cleanup_registered) on_every_exit(end_created);
  cleanup_registered = true;
  int fd = make_temp(created.temp);
  if (fd < 0) {
    error = target_file_path(created.target) + ": cannot make a file beside it: " + std::strerror(errno);
    created.temp[0] = 0;
    return nullptr;
  }
  if (created.existed)
    take_over(fd, entry.c_str(), st);
  else
    fchmod(fd, new_file_mode());
  created.stream = fdopen(fd, "w+b");
  if (!created.stream) {
    error = target_file_path(created.target) + ": " + std::strerror(errno);
    close(fd);
    unlinkat(target_fd, created.temp, 0);
    created.temp[0] = 0;
    return nullptr;
  }
  std::setvbuf(created.stream, nullptr, _IONBF, 0);  // each block to disk as it comes
  return created.stream;
}

safe_keeping keeping = {::fsync, std::fclose, ::renameat};

bool dos_close_created(bool complete, std::string& error) {
  if (!created.stream) return false;
  const std::string path = target_file_path(created.target);
  bool safe = keeping.sync(fileno(created.stream)) == 0;
  if (!safe) error = path + ": " + std::strerror(errno);
  if (keeping.close(created.stream) != 0 && safe) {
    error = path + ": " + std::strerror(errno);
    safe = false;
  }
  created.stream = nullptr;
  bool keep = (complete && safe) || !created.existed;
  if (keep && keeping.rename(target_fd, created.temp, target_fd, created.target) == 0) {
    created.temp[0] = 0;
    if (keeping.sync(target_fd) != 0 && safe) {  // the rename itself on disk
      error = path + ": " + std::strerror(errno);
      safe = false;
    }
    return safe;
  }
  if (keep) error = path + ": cannot be put in place: " + std::strerror(errno);
  unlinkat(target_fd, created.temp, 0);
  created.temp[0] = 0;
  return false;
}

}  // namespace nelvo
