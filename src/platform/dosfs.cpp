#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "platform/process.h"

namespace nelvo {

namespace {

std::map<char, std::string> drives;

bool is_separator(char c) { return c == '\\' || c == '/'; }

void copy_part(char* to, const char* from, size_t length, size_t size) {
  length = std::min(length, size - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The entry of dir called name, whatever its case: the exact name first,
// else the first of the others in byte order.
bool find_entry(const std::string& dir, const std::string& name, std::string& entry) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) {
    entry = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (!found || std::strcmp(e->d_name, entry.c_str()) < 0) entry = e->d_name;
    found = true;
  }
  closedir(d);
  return found;
}

// The host directory a DOS path starts from, and the rest of the path.
bool path_root(const char*& path, std::string& root) {
  if (path[0] != 0 && path[1] == ':') {
    auto mapped = drives.find(char(std::toupper((unsigned char)path[0])));
    if (mapped == drives.end()) return false;
    root = mapped->second;
    path += 2;
    return true;
  }
  root = is_separator(path[0]) ? "" : ".";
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

// The 11 characters of a name as a directory search compares them, with
// '*' spread to '?' over the rest of its part. False for no 8.3 name.
bool search_form(const std::string& name, char* form) {
  std::memset(form, ' ', 11);
  size_t dot = name.rfind('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.size() > 8 || ext.size() > 3 || base.find('.') != std::string::npos) return false;
  auto fill = [](const std::string& part, char* to, size_t size) {
    for (size_t i = 0; i < part.size() && i < size; ++i) {
      if (part[i] == '*') {
        std::fill(to + i, to + size, '?');
        return;
      }
      to[i] = char(std::toupper((unsigned char)part[i]));
    }
  };
  fill(base, form, 8);
  fill(ext, form + 8, 3);
  return true;
}

bool has_wildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

bool searchable_file(const std::string& path, const std::string& name, int32_t& size) {
  struct stat st;
  if (name.empty() || name[0] == '.' || stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size > INT32_MAX) return false;
  size = int32_t(st.st_size);
  return true;
}

// The one file that dos_create has open.
struct created_file {
  std::FILE* stream = nullptr;
  std::string target;
  char temp[4096] = {};
  bool existed = false;
  mode_t mode = 0;
} created;

void remove_created_temp() {
  if (created.temp[0]) unlink(created.temp);
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void map_drive(char letter, const std::string& host_dir) {
  drives[char(std::toupper((unsigned char)letter))] = host_dir;
}

void unmap_drives() { drives.clear(); }

void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  drive[0] = dir[0] = name[0] = ext[0] = 0;
  if (path[0] != 0 && path[1] == ':') {
    copy_part(drive, path, 2, drive_size);
    path += 2;
  }
  const char* rest = path;
  for (const char* p = path; *p; ++p)
    if (is_separator(*p)) rest = p + 1;
  if (std::strcmp(rest, ".") == 0 || std::strcmp(rest, "..") == 0) rest += std::strlen(rest);
  copy_part(dir, path, size_t(rest - path), dir_size);
  const char* dot = std::strrchr(rest, '.');
  size_t name_length = dot ? size_t(dot - rest) : std::strlen(rest);
  copy_part(name, rest, name_length, file_size);
  if (dot) copy_part(ext, dot, std::strlen(dot), ext_size);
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

bool host_path(const char* dos_path, bool may_be_new, std::string& host) {
  std::string at;
  if (!path_root(dos_path, at)) return false;
  std::vector<std::string> parts = components(dos_path);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string entry;
    bool last = i + 1 == parts.size();
    if (parts[i] == "." || parts[i] == "..")
      entry = parts[i];
    else if (!find_entry(at.empty() ? "/" : at, parts[i], entry)) {
      if (!(last && may_be_new)) return false;
      entry = parts[i];
    }
    at += "/" + entry;
  }
  host = at.empty() ? "/" : at;
  return true;
}

int findfirst(const char* pattern, ffblk& found, int /*attribute 1: read-only too*/) {
  const char* last = pattern;
  for (const char* p = pattern; *p; ++p)
    if (is_separator(*p) || (p == pattern + 1 && *p == ':')) last = p + 1;
  std::string dir_part(pattern, last), name = last;
  std::string dir;
  if (name.empty() || !host_path(dir_part.empty() ? "." : dir_part.c_str(), false, dir))
    return -1;
  if (!has_wildcards(name)) {
    std::string entry;
    if (!find_entry(dir, name, entry) || !searchable_file(dir + "/" + entry, entry, found.ff_fsize))
      return -1;
    found.ff_name = entry;
    return 0;
  }
  char want[11], have[11];
  if (!search_form(name, want)) return -1;
  std::vector<std::string> entries;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) entries.push_back(e->d_name);
    closedir(d);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!search_form(entry, have) || entry.find('*') != std::string::npos) continue;
    bool match = true;
    for (int i = 0; i < 11 && match; ++i) match = want[i] == '?' || want[i] == have[i];
    if (match && searchable_file(dir + "/" + entry, entry, found.ff_fsize)) {
      found.ff_name = entry;
      return 0;
    }
  }
  return -1;
}

std::FILE* dos_open_read(const char* dos_path) {
  std::string host;
  struct stat st;
  if (!host_path(dos_path, false, host) || stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return nullptr;
  return std::fopen(host.c_str(), "rb");
}

bool dos_name_part_ok(const char* part) {
  for (const unsigned char* p = (const unsigned char*)part; *p; ++p)
    if (*p < 0x20 || *p == 0x7F || std::strchr("\\/:*?\"<>|+,;=[].", *p)) return false;
  return true;
}

std::FILE* dos_create(const char* dos_path) {
  std::string target;
  if (!host_path(dos_path, true, target)) return nullptr;
  struct stat st;
  created.existed = lstat(target.c_str(), &st) == 0;
  if (created.existed) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return nullptr;  // read-only
    created.mode = st.st_mode & 07777;
  } else {
    created.mode = new_file_mode();
  }
  std::string temp = dir_of(target) + "/.nelvo-XXXXXX";
  if (temp.size() >= sizeof created.temp) return nullptr;
  static bool cleanup_registered = false;
  if (!cleanup_registered) on_every_exit(remove_created_temp);
  cleanup_registered = true;
  std::strcpy(created.temp, temp.c_str());
  int fd = mkstemp(created.temp);
  if (fd < 0) {
    created.temp[0] = 0;
    return nullptr;
  }
  created.stream = fdopen(fd, "w+b");
  std::setvbuf(created.stream, nullptr, _IONBF, 0);  // each block to disk as it comes
  created.target = target;
  return created.stream;
}

bool dos_close_created(bool complete) {
  if (!created.stream) return false;
  int fd = fileno(created.stream);
  bool safe = fchmod(fd, created.mode) == 0 && fsync(fd) == 0;
  safe = std::fclose(created.stream) == 0 && safe;
  created.stream = nullptr;
  bool keep = (complete && safe) || !created.existed;
  if (keep && std::rename(created.temp, created.target.c_str()) == 0) {
    created.temp[0] = 0;
    sync_dir(dir_of(created.target));
    return safe;
  }
  unlink(created.temp);
  created.temp[0] = 0;
  return false;
}

}  // namespace nelvo
