#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nelvo {

bool link_may_be_followed(int dir_fd, const char* name) {
  struct stat link, dir;
  if (fstatat(dir_fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || fstat(dir_fd, &dir) != 0) return false;
  bool shared = (dir.st_mode & S_ISVTX) || (dir.st_mode & S_IWOTH);
  return !shared || link.st_uid == getuid() || link.st_uid == dir.st_uid;
}

namespace {

// Whether a link may be followed, by the rule of the file it leads to.
using link_rule = bool (*)(int dir_fd, const char* name);

// A file written for the user is reached through the user's own link alone.
bool own_link(int dir_fd, const char* name) {
  struct stat link;
  return fstatat(dir_fd, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && link.st_uid == getuid();
}

// Why an open failed, beyond errno.
enum class refusal { none, link, not_regular };

// Opens name in dir_fd with flags, not following a last component that is
// a link unless may_follow lets it; with regular_only, nothing but a
// regular file (or, with O_CREAT, nothing yet) is opened, and the open
// itself never waits (O_NONBLOCK, then cleared).
int open_at(int dir_fd, const char* name, int flags, mode_t mode, link_rule may_follow, bool regular_only,
            refusal& refused) {
  refused = refusal::none;
  struct stat st;
  int follow = AT_SYMLINK_NOFOLLOW;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    if (!may_follow(dir_fd, name)) {
      refused = refusal::link;
      errno = ELOOP;
      return -1;
    }
    follow = 0;
  }
  if (regular_only && fstatat(dir_fd, name, &st, follow) == 0 && !S_ISREG(st.st_mode)) {
    refused = refusal::not_regular;
    errno = EINVAL;
    return -1;
  }
  int fd = openat(dir_fd, name, flags | (follow ? O_NOFOLLOW : 0) | (regular_only ? O_NONBLOCK : 0) | O_CLOEXEC,
                  mode);
  if (fd < 0 || !regular_only) return fd;
  // What was opened is what was checked: a file put in its place between
  // the two is refused as well.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    refused = refusal::not_regular;
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Opens the directory of path and the file it names in it; -1 with the
// cause in error.
int open_file(const std::string& path, int flags, mode_t mode, link_rule may_follow, std::string& error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto fail = [&](const std::string& cause) {
    error = path + ": " + cause;
    return -1;
  };
  if (name.empty()) return fail(std::strerror(EISDIR));
  int dir_fd = open_directory(dir);
  if (dir_fd < 0) return fail(std::strerror(errno));
  refusal refused;
  int fd = open_at(dir_fd, name.c_str(), flags, mode, may_follow, true, refused);
  int cause = errno;
  close(dir_fd);
  if (refused == refusal::link) return fail("another user's link, which is not followed; name the file itself");
  if (refused == refusal::not_regular) return fail("not a regular file (a FIFO, a device or a directory); name a file");
  if (fd < 0) return fail(std::strerror(cause));
  return fd;
}

}  // namespace

int open_directory(const std::string& host) {
  int fd = open(host[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t at = 0;
  while (fd >= 0 && at < host.size()) {
    size_t end = host.find('/', at);
    if (end == std::string::npos) end = host.size();
    std::string part = host.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    refusal refused;
    int next = open_at(fd, part.c_str(), O_RDONLY | O_DIRECTORY, 0, link_may_be_followed, false, refused);
    int cause = errno;
    close(fd);
    fd = next;
    errno = cause;
  }
  return fd;
}

int open_user_input(const std::string& path, std::string& error) {
  return open_file(path, O_RDONLY, 0, link_may_be_followed, error);
}

int open_private_output(const std::string& path, std::string& error, mode_t mode) {
  int fd = open_file(path, O_WRONLY | O_CREAT, mode, own_link, error);
  if (fd < 0) return -1;
  struct stat st;
  int cause = 0;
  if (fstat(fd, &st) != 0)
    cause = errno;
  else if (st.st_uid != geteuid())
    error = path + ": another user's file; name a file of your own";
  else if (ftruncate(fd, 0) != 0 || fchmod(fd, mode) != 0)
    cause = errno;
  else
    return fd;
  if (cause != 0) error = path + ": " + std::strerror(cause);
  close(fd);
  return -1;
}

}  // namespace nelvo
