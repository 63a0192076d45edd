#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "lines/fields.h"
#include "platform/host_files.h"
#include "platform/privilege.h"
#include "platform/process.h"

namespace nelvo {

namespace {

std::map<char, std::string> drives;

// Why the last lookup, search, open or create failed.
std::string last_error;

// A host path as the user reads it: without a leading "./".
std::string shown_path(const std::string& path) { return path.starts_with("./") ? path.substr(2) : path; }

void failed(const std::string& path, const std::string& cause) { last_error = shown_path(path) + ": " + cause; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

void copy_part(char* to, const char* from, size_t length, size_t size) {
  length = std::min(length, size - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The kind of the entry name of the directory dir_fd.
entry_kind kind_of(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, 0) != 0) return entry_kind::any;
  return S_ISDIR(st.st_mode) ? entry_kind::directory : S_ISREG(st.st_mode) ? entry_kind::file : entry_kind::any;
}

// The entry of the directory dir_fd (dir, for a message) called name,
// whatever its case, among those of the kind wanted.
lookup find_entry(int dir_fd, const std::string& dir, const std::string& name, entry_kind kind,
                  std::string& entry) {
  const std::string path = dir + "/" + name;
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    failed(path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return lookup::missing;
  }
  int matches = 0, other_kind = 0;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (kind != entry_kind::any && kind_of(dir_fd, e->d_name) != kind) {
      ++other_kind;
      continue;
    }
    entry = e->d_name;
    ++matches;
  }
  closedir(d);
  if (matches == 1) return lookup::found;
  if (matches > 1) {
    failed(path, "two entries match it whatever their case");
    return lookup::ambiguous;
  }
  failed(path, other_kind == 0                  ? std::strerror(ENOENT)
               : kind == entry_kind::directory ? std::strerror(ENOTDIR)
                                               : "not a regular file");
  return lookup::missing;
}

lookup find_entry(const std::string& dir, const std::string& name, entry_kind kind,
                  std::string& entry) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    failed(dir + "/" + name, std::strerror(errno));
    return lookup::missing;
  }
  lookup got = find_entry(fd, dir, name, kind, entry);
  close(fd);
  return got;
}

std::string joined(const std::string& root, const std::vector<std::string>& below) {
  std::string path = root;
  for (const std::string& part : below) path += "/" + part;
  return path.empty() ? "/" : path;
}

// The host directory a DOS path starts from, and the rest of the path.
bool path_root(const char*& path, std::string& root) {
  if (path[0] != 0 && path[1] == ':') {
    char letter = char(std::toupper((unsigned char)path[0]));
    auto mapped = drives.find(letter);
    if (mapped == drives.end()) {
      last_error = std::string(1, letter) + ": names no drive; define one with --drive=" + letter + ":DIR";
      return false;
    }
    root = mapped->second;
    path += 2;
    return true;
  }
  root = std::string(is_separator(path[0]) ? "" : ".");  // not assign(): GCC 12 -O3 warns falsely
  return true;
}

std::vector<std::string> components(const char* path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == 0 || is_separator(*p)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// The name field of a name as a directory search compares it, with '*'
// spread to '?' over the rest of its part. False for no 8.3 name.
bool search_form(const std::string& name, uint8_t* form) {
  if (!fields::name_field_of(name, form)) return false;
  fields::spread_stars(form);
  return true;
}

bool has_wildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

bool searchable_file(const std::string& path, const std::string& name, int32_t& size) {
  struct stat st;
  const char* cause = nullptr;
  if (name.empty() || name[0] == '.')
    cause = "a hidden file, which the search passes over";
  else if (stat(path.c_str(), &st) != 0)
    cause = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    cause = "not a regular file";
  else if (st.st_size > INT32_MAX)
    cause = "2 GiB or more, beyond what the length field holds";
  if (cause) {
    failed(path, cause);
    return false;
  }
  size = int32_t(st.st_size);
  return true;
}

// The directory a download writes into, held open for the whole download;
// its host path, for messages, or why it could not be opened.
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

// A new temporary file ".nelvo-XXXXXX" in the target directory.
int make_temp(char* name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) return -1;
    std::strcpy(name, ".nelvo-");
    for (int i = 0; i < 6; ++i) name[7 + i] = letters[random[i] % (sizeof letters - 1)];
    name[13] = 0;
    int fd = openat(target_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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

void map_drive(char letter, const std::string& host_dir) {
  drives[char(std::toupper((unsigned char)letter))] = host_dir;
}

void unmap_drives() { drives.clear(); }

bool fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  drive[0] = dir[0] = name[0] = ext[0] = 0;
  if (path[0] != 0 && path[1] == ':') {
    copy_part(drive, path, 2, drive_size);
    path += 2;
  }
  const char* rest = path;
  for (const char* p = path; *p; ++p)
    if (is_separator(*p)) rest = p + 1;
  if (std::strcmp(rest, ".") == 0 || std::strcmp(rest, "..") == 0) rest += std::strlen(rest);
  const char* dot = std::strrchr(rest, '.');
  size_t dir_length = size_t(rest - path);
  size_t name_length = dot ? size_t(dot - rest) : std::strlen(rest);
  size_t ext_length = dot ? std::strlen(dot) : 0;
  copy_part(dir, path, dir_length, dir_size);
  copy_part(name, rest, name_length, file_size);
  copy_part(ext, dot ? dot : "", ext_length, ext_size);
  return dir_length < dir_size && name_length < file_size && ext_length < ext_size;
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name,
             const char* ext) {
  path[0] = 0;
  if (drive[0]) std::strcat(path, drive);
  if (dir[0]) {
    std::strcat(path, dir);
    if (!is_separator(dir[std::strlen(dir) - 1])) std::strcat(path, "\\");
  }
  std::strcat(path, name);
  if (ext[0]) {
    if (ext[0] != '.') std::strcat(path, ".");
    std::strcat(path, ext);
  }
}

lookup host_path(const char* dos_path, entry_kind last, bool may_be_new, std::string& host) {
  std::string root;
  if (!path_root(dos_path, root)) return lookup::missing;
  bool rooted = root != ".";  // a drive or the root: nothing above it
  std::vector<std::string> parts = components(dos_path), below;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool is_last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (!below.empty() && below.back() != "..")
        below.pop_back();
      else if (!rooted)
        below.push_back(part);
      continue;
    }
    std::string entry;
    lookup got = find_entry(joined(root, below), part, is_last ? last : entry_kind::directory, entry);
    if (got == lookup::ambiguous) return got;
    if (got == lookup::missing) {
      if (!(is_last && may_be_new)) return got;
      entry = part;
    }
    below.push_back(entry);
  }
  host = joined(root, below);
  return lookup::found;
}

int findfirst(const char* pattern, ffblk& found, int /*attribute 1: read-only too*/) {
  const char* last = pattern;
  for (const char* p = pattern; *p; ++p)
    if (is_separator(*p) || (p == pattern + 1 && *p == ':')) last = p + 1;
  std::string dir_part(pattern, last), name = last;
  std::string dir;
  if (name.empty()) {
    last_error = std::string(pattern) + ": names a directory, not a file";
    return -1;
  }
  if (host_path(dir_part.empty() ? "." : dir_part.c_str(), entry_kind::directory, false, dir) != lookup::found)
    return -1;
  if (!has_wildcards(name)) {
    std::string entry;
    if (find_entry(dir, name, entry_kind::file, entry) != lookup::found ||
        !searchable_file(dir + "/" + entry, entry, found.ff_fsize))
      return -1;
    found.ff_name = entry;
    return 0;
  }
  uint8_t want[fields::name_size], have[fields::name_size];
  if (!search_form(name, want)) {
    failed(dir + "/" + name, "no 8.3 name");
    return -1;
  }
  std::vector<std::string> entries;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) entries.push_back(e->d_name);
    closedir(d);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!search_form(entry, have) || entry.find('*') != std::string::npos) continue;
    if (fields::answers(want, have) && searchable_file(dir + "/" + entry, entry, found.ff_fsize)) {
      found.ff_name = entry;
      return 0;
    }
  }
  failed(dir + "/" + name, "no file matches it");
  return -1;
}

std::FILE* dos_open_read(const char* dos_path, int32_t& size) {
  std::string host;
  if (host_path(dos_path, entry_kind::file, false, host) != lookup::found) return nullptr;
  return host_open_read(host.c_str(), size);
}

std::FILE* host_open_read(const char* path, int32_t& size) {
  std::string error;
  int fd = open_user_input(path, error);
  if (fd >= 0) {
    struct stat st;
    std::FILE* f = nullptr;
    if (fstat(fd, &st) != 0) {
      error = std::string(path) + ": " + std::strerror(errno);
    } else if (st.st_size > INT32_MAX) {
      error = std::string(path) + ": 2 GiB or more, beyond what the length field holds";
    } else if ((f = fdopen(fd, "rb")) != nullptr) {
      size = int32_t(st.st_size);
      return f;
    } else {
      error = std::string(path) + ": " + std::strerror(errno);
    }
    close(fd);
  }
  last_error = shown_path(error);
  return nullptr;
}

const std::string& file_error() { return last_error; }

bool dos_83_name(const char* name, bool wildcards, char* file, char* ext, std::string& why) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot), extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  why.clear();
  if (base.empty() && !wildcards)
    why = "no name before the dot";
  else if (extension.find('.') != std::string::npos)
    why = "more than one dot: an 8.3 name has one at most";
  else if (base.size() > 8 || extension.size() > 3)
    why = "does not fit 8.3: a name of at most 8 characters, a dot and an extension of at most 3";
  for (unsigned char c : base + extension) {
    if (!why.empty()) break;
    if (c < 0x20 || c == 0x7F)
      why = "holds a control byte, which an 8.3 name may not";
    else if (std::strchr(wildcards ? " \\/:\"<>|+,;=[]" : " \\/:\"<>|+,;=[]*?", c))
      why = std::string("holds \"") + char(c) + "\", which an 8.3 name may not";
  }
  if (!why.empty()) return false;
  std::strcpy(file, base.c_str());
  std::strcpy(ext, extension.empty() ? "" : ("." + extension).c_str());
  return true;
}

bool dos_name_part_ok(const char* part) {
  for (const unsigned char* p = (const unsigned char*)part; *p; ++p)
    if (*p < 0x20 || *p == 0x7F || std::strchr("\\/:*?\"<>|+,;=[].", *p)) return false;
  return true;
}

lookup dos_open_target(const char* dos_dir) {
  dos_close_target();
  std::string host;
  lookup got = host_path(dos_dir[0] ? dos_dir : ".", entry_kind::directory, false, host);
  if (got != lookup::found) {
    target_error = last_error;
    return got;
  }
  return host_open_target(host.c_str()) ? lookup::found : lookup::missing;
}

bool host_open_target(const char* dir) {
  dos_close_target();
  target_path = dir;
  // Names are joined to it with a slash of their own.
  while (target_path.size() > 1 && target_path.back() == '/') target_path.pop_back();
  target_fd = open_directory(target_path);
  if (target_fd < 0) {
    failed(target_path, std::strerror(errno));
    target_error = last_error;
  }
  return target_fd >= 0;
}

bool target_writable() {
  if (target_fd >= 0 && faccessat(target_fd, ".", W_OK | X_OK, 0) == 0) return true;
  if (target_fd >= 0) failed(target_path, std::strerror(errno));
  return false;
}

void dos_close_target() {
  if (target_fd >= 0) close(target_fd);
  target_fd = -1;
}

void note_file_error(const char* name, const std::string& cause) { failed(target_path + "/" + name, cause); }

std::FILE* dos_create(const char* name) {
  if (target_fd < 0) {
    last_error = target_error;
    return nullptr;
  }
  if (std::strlen(name) >= sizeof created.target) return nullptr;
  std::string entry;
  lookup got = find_entry(target_fd, target_path, name, entry_kind::any, entry);
  if (got == lookup::ambiguous) return nullptr;
  struct stat st;
  created.existed = got == lookup::found;
  if (created.existed) {
    const char* refused = fstatat(target_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                              ? std::strerror(errno)
                              : may_not_replace(entry.c_str(), st);
    if (refused) {
      note_file_error(entry.c_str(), refused);
      return nullptr;
    }
  }
  std::strcpy(created.target, created.existed ? entry.c_str() : name);
  static bool cleanup_registered = false;
  if (!cleanup_registered) on_every_exit(end_created);
  cleanup_registered = true;
  int fd = make_temp(created.temp);
  if (fd < 0) {
    note_file_error(created.target, std::string("cannot make a file beside it: ") + std::strerror(errno));
    created.temp[0] = 0;
    return nullptr;
  }
  if (created.existed)
    take_over(fd, entry.c_str(), st);
  else
    fchmod(fd, new_file_mode());
  created.stream = fdopen(fd, "w+b");
  if (!created.stream) {
    note_file_error(created.target, std::strerror(errno));
    close(fd);
    unlinkat(target_fd, created.temp, 0);
    created.temp[0] = 0;
    return nullptr;
  }
  std::setvbuf(created.stream, nullptr, _IONBF, 0);  // each block to disk as it comes
  return created.stream;
}

safe_keeping keeping = {::fsync, std::fclose, ::renameat};

bool dos_close_created(bool complete) {
  if (!created.stream) return false;
  bool safe = keeping.sync(fileno(created.stream)) == 0;
  if (!safe) note_file_error(created.target, std::strerror(errno));
  if (keeping.close(created.stream) != 0 && safe) {
    note_file_error(created.target, std::strerror(errno));
    safe = false;
  }
  created.stream = nullptr;
  bool keep = (complete && safe) || !created.existed;
  if (keep && keeping.rename(target_fd, created.temp, target_fd, created.target) == 0) {
    created.temp[0] = 0;
    if (keeping.sync(target_fd) != 0 && safe) {  // the rename itself on disk
      note_file_error(created.target, std::strerror(errno));
      safe = false;
    }
    return safe;
  }
  if (keep) note_file_error(created.target, std::string("cannot be put in place: ") + std::strerror(errno));
  unlinkat(target_fd, created.temp, 0);
  created.temp[0] = 0;
  return false;
}


}  // namespace nelvo
