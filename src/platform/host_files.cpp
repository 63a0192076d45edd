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
  bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !shared || link.st_uid == getuid() || link.st_uid == dir.st_uid;
}

namespace {

// Opens name in dir_fd with flags, not following a last component that is
// a link unless it may be followed; refused tells such a link apart.
int open_at(int dir_fd, const char* name, int flags, mode_t mode, bool& refused) {
  refused = false;
  int fd = openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  int cause = errno;
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    errno = cause;
    return -1;
  }
  refused = !link_may_be_followed(dir_fd, name);
  if (refused) {
    errno = ELOOP;
    return -1;
  }
  return openat(dir_fd, name, flags | O_CLOEXEC, mode);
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
    bool refused;
    int next = open_at(fd, part.c_str(), O_RDONLY | O_DIRECTORY, 0, refused);
    int cause = errno;
    close(fd);
    fd = next;
    errno = cause;
  }
  return fd;
}

int open_private_output(const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto fail = [&](const char* cause) {
    error = path + ": " + cause;
    return -1;
  };
  if (name.empty()) return fail(std::strerror(EISDIR));
  int dir_fd = open_directory(dir);
  if (dir_fd < 0) return fail(std::strerror(errno));
  bool refused_link;
  int fd = open_at(dir_fd, name.c_str(), O_WRONLY | O_CREAT, 0600, refused_link);
  int cause = errno;
  close(dir_fd);
  if (refused_link) return fail("another user's link in a shared directory, which is not followed");
  if (fd < 0) return fail(std::strerror(cause));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  if (st.st_uid != geteuid()) {
    close(fd);
    return fail("another user's file; name a file of your own");
  }
  if (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
    cause = errno;
    close(fd);
    return fail(std::strerror(cause));
  }
  return fd;
}

}  // namespace nelvo
