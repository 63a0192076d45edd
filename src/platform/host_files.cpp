#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace nelvo {

namespace {

// A path is walked one component at a time, each opened as itself
// (O_PATH | O_NOFOLLOW) and looked at through that descriptor: a link is
// judged by the link that is there, and its target read from it, so that
// nothing put in its place meanwhile is followed. The kernel follows no
// link on its own.

constexpr int most_links = 40;  // as the kernel's own limit

// Whether a link may be followed, judged on the directory that holds it
// and on the link itself (both opened).
using link_rule = bool (*)(int dir_fd, int link_fd);

// The user's own link, or one in a directory that none but the user and
// root may change: owned by one of them, and writable by neither its group
// nor others. A link another user could have put there (in a sticky or
// shared directory, one a group may write, one another user owns) is not
// followed: the kernel's protected_symlinks rule, kept whatever the
// kernel's setting, and widened to every directory another may change.
bool shared_dir_rule(int dir_fd, int link_fd) {
  struct stat link, dir;
  if (fstat(link_fd, &link) != 0 || fstat(dir_fd, &dir) != 0) return false;
  if (link.st_uid == getuid()) return true;
  const bool owned = dir.st_uid == getuid() || dir.st_uid == 0;
  return owned && !(dir.st_mode & (S_IWGRP | S_IWOTH));
}

// A file written for the user is reached through the user's own link alone.
bool own_link_rule(int /*dir_fd*/, int link_fd) {
  struct stat link;
  return fstat(link_fd, &link) == 0 && link.st_uid == getuid();
}

// Why a walk or an open failed, beyond errno.
enum class refusal { none, link, not_regular, changed };

struct walk {
  int links_left = most_links;
  refusal refused = refusal::none;

  // The target of the link open as link_fd; false (errno set) when it
  // cannot be read.
  static bool target_of(int link_fd, std::string& target) {
    char text[PATH_MAX];
    ssize_t n = readlinkat(link_fd, "", text, sizeof text);
    if (n < 0) return false;
    if (n == ssize_t(sizeof text)) return errno = ENAMETOOLONG, false;
    target.assign(text, size_t(n));
    return true;
  }

  // Where a link's target begins: the root, or the directory of the link.
  static int start_of(const std::string& target, int dir_fd) {
    return openat(target[0] == '/' ? AT_FDCWD : dir_fd, target[0] == '/' ? "/" : ".",
                  O_PATH | O_DIRECTORY | O_CLOEXEC);
  }

  // Follows the link open as link_fd in dir_fd when rule lets it: its
  // target's directory walked from where the link stands, and its last
  // component left in dir_fd (replaced) and name. False with errno set.
  bool through_link(int& dir_fd, int link_fd, std::string& name, link_rule rule) {
    if (!rule(dir_fd, link_fd)) return refused = refusal::link, errno = ELOOP, false;
    if (--links_left < 0) return errno = ELOOP, false;
    std::string target;
    if (!target_of(link_fd, target)) return false;
    if (target.empty()) return errno = ENOENT, false;
    const size_t slash = target.rfind('/');
    const std::string head = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    if (last.empty()) last.push_back('.');  // a target that ends in "/": the directory itself
    name.swap(last);
    int start = start_of(target, dir_fd);
    int next = start < 0 ? -1 : directories(start, head);
    if (start >= 0) close(start);
    if (next < 0) return false;
    close(dir_fd);
    dir_fd = next;
    return true;
  }

  // The directory that path names from dir_fd (which stays the caller's),
  // every component a directory or a link that may be followed to one;
  // an O_PATH descriptor, or -1 with errno set.
  int directories(int dir_fd, const std::string& path) {
    int fd = openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; fd >= 0 && at < path.size();) {
      size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(at, end - at);
      at = end + 1;
      if (part.empty() || part == ".") continue;
      int next = component(fd, part);
      int cause = errno;
      close(fd);
      fd = next;
      errno = cause;
    }
    return fd;
  }

  // Component part of the directory dir_fd as a directory: an O_PATH
  // descriptor of it, or -1 with errno set.
  int component(int dir_fd, std::string part) {
    int held = openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (;;) {
      int fd = held < 0 ? -1 : openat(held, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0) break;
      if (S_ISDIR(st.st_mode)) {
        close(held);
        return fd;
      }
      bool followed = S_ISLNK(st.st_mode) && through_link(held, fd, part, shared_dir_rule);
      int cause = S_ISLNK(st.st_mode) ? errno : ENOTDIR;
      close(fd);
      if (!followed) {
        errno = cause;
        break;
      }
    }
    int cause = errno;
    if (held >= 0) close(held);
    errno = cause;
    return -1;
  }

  // The last component: while it is a link that rule lets be followed, its
  // target's directory in dir_fd and its name in name. True when what
  // stands there (or nothing yet) is no link; st then holds it
  // (st_mode 0: nothing there).
  bool last(int& dir_fd, std::string& name, link_rule rule, struct stat& st) {
    for (;;) {
      int fd = openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        st = {};
        return errno == ENOENT;
      }
      bool looked = fstat(fd, &st) == 0;
      bool followed = looked && S_ISLNK(st.st_mode) && through_link(dir_fd, fd, name, rule);
      int cause = errno;
      close(fd);
      if (looked && !S_ISLNK(st.st_mode)) return true;
      if (!followed) return errno = cause, false;
    }
  }
};

// Opens name in the directory dir_fd (which stays the caller's) with
// flags: the name followed while a link that may_follow lets be followed,
// and then opened without following, never waiting (O_NONBLOCK, then
// cleared); nothing but a regular file, the one that was looked at (or,
// with O_CREAT, one made anew), is opened. -1 with the cause in error,
// the path shown as shown.
int open_in(walk& w, int held_fd, std::string name, const std::string& shown, int flags, mode_t mode,
            link_rule may_follow, std::string& error) {
  auto fail = [&](const std::string& cause) {
    error = shown + ": " + cause;
    return -1;
  };
  if (name.empty()) return fail(std::strerror(EISDIR));
  int dir_fd = openat(held_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail(std::strerror(errno));
  struct stat checked;
  int fd = -1, cause = 0;
  if (!w.last(dir_fd, name, may_follow, checked)) {
    cause = errno;
  } else if (checked.st_mode != 0 && !S_ISREG(checked.st_mode)) {
    w.refused = refusal::not_regular;
  } else {
    // Nothing there yet: made anew (O_EXCL), or refused if something came
    // meanwhile; something there: opened, never made.
    int how = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (checked.st_mode != 0)
      how &= ~O_CREAT;
    else if (flags & O_CREAT)
      how |= O_EXCL;
    fd = openat(dir_fd, name.c_str(), how, mode);
    cause = errno;
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    (checked.st_mode != 0 && (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino)))) {
      close(fd);
      fd = -1;
      w.refused = refusal::changed;
    } else if (fd < 0 && (cause == ELOOP || cause == EEXIST || (cause == ENOENT && checked.st_mode != 0))) {
      w.refused = refusal::changed;
    }
    if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      cause = errno;
      close(fd);
      fd = -1;
    }
  }
  close(dir_fd);
  switch (w.refused) {
    case refusal::link: return fail("another user's link, which is not followed; name the file itself");
    case refusal::not_regular: return fail("not a regular file (a FIFO, a device or a directory); name a file");
    case refusal::changed: return fail("changed while it was being opened; try again, or name a file in a directory no other user may write");
    case refusal::none: break;
  }
  if (fd < 0) return fail(std::strerror(cause));
  return fd;
}

// Opens path with flags: its directories walked as above, its last
// component opened as open_in opens it.
int open_file(const std::string& path, int flags, mode_t mode, link_rule may_follow, std::string& error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return error = path + ": " + std::strerror(EISDIR), -1;
  walk w;
  int start = walk::start_of(dir, AT_FDCWD);
  int dir_fd = start < 0 ? -1 : w.directories(start, dir);
  if (start >= 0) close(start);
  if (dir_fd < 0) return error = path + ": " + std::strerror(errno), -1;
  const int fd = open_in(w, dir_fd, name, path, flags, mode, may_follow, error);
  close(dir_fd);
  return fd;
}

}  // namespace

int open_directory(const std::string& host) {
  walk w;
  int start = walk::start_of(host.empty() ? "." : host, AT_FDCWD);
  int fd = start < 0 ? -1 : w.directories(start, host);
  int cause = errno;
  if (start >= 0) close(start);
  // The directory reached, opened for reading through what was walked.
  int dir = fd < 0 ? -1 : openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    cause = errno;
    close(fd);
  }
  errno = w.refused == refusal::link ? ELOOP : cause;
  return dir;
}

int open_user_input(const std::string& path, std::string& error) {
  return open_file(path, O_RDONLY, 0, shared_dir_rule, error);
}

int open_user_input_at(int dir_fd, const std::string& name, std::string& error) {
  if (name.find('/') != std::string::npos) return error = name + ": " + std::strerror(EINVAL), -1;
  walk w;
  return open_in(w, dir_fd, name, name, O_RDONLY, 0, shared_dir_rule, error);
}

int create_temp_in(int dir_fd, const char* prefix, std::string& name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) return -1;
    name = prefix;
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    int fd = openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int open_private_output(const std::string& path, std::string& error, mode_t mode) {
  int fd = open_file(path, O_WRONLY | O_CREAT, mode, own_link_rule, error);
  if (fd < 0) return -1;
  struct stat st;
  int cause = 0;
  if (fstat(fd, &st) != 0)
    cause = errno;
  else if (st.st_uid != geteuid())
    error = path + ": another user's file; name a file of your own";
  else if (st.st_nlink > 1)
    error = path + ": has another name (a hard link), whose file would be emptied too; name a file of one name";
  else if (ftruncate(fd, 0) != 0 || fchmod(fd, mode) != 0)
    cause = errno;
  else
    return fd;
  if (cause != 0) error = path + ": " + std::strerror(cause);
  close(fd);
  return -1;
}

}  // namespace nelvo
