/*
 * Maps DOS paths onto the host's file system, and finds and opens files there by them. In
 * host_path, path_root picks the starting directory, components cuts up the rest, and find_entry
 * matches the named parts against real directory entries whatever their case; findfirst and
 * dos_open_read go through it before they search or open. The drive table is the state kept
 * between calls, so a letter must be mapped before a path that uses it is looked up. Lookups
 * return a status and describe a failure in error, while the helpers that split, merge and check
 * names work on the text alone.
 */
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "lines/fields.h"
#include "platform/host_files.h"

namespace nelvo {

namespace {

// Keyed by the upper-case letter: map_drive and path_root both convert it, so "c:" and "C:" reach
// the same directory.
std::map<char, std::string> drives;

// Why a lookup, search or open failed: the path and the cause, in error.
void failed(std::string& error, const std::string& path, const std::string& cause) {
  error = shown_path(path) + ": " + cause;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Cuts what does not fit and always ends the copy with a zero. size must be at least 1, since size
// - 1 would wrap round at 0.
void copy_part(char* to, const char* from, size_t length, size_t size) {
  length = std::min(length, size - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The kind of the entry name of the directory dir_fd.
entry_kind kind_of(int dir_fd, const char* name) {
  struct stat st;
  // Flag 0 follows symbolic links, so a link to a directory counts as a directory. An entry that
  // cannot be examined gives any, which matches neither file nor directory in find_entry.
  if (fstatat(dir_fd, name, &st, 0) != 0) return entry_kind::any;
  return S_ISDIR(st.st_mode) ? entry_kind::directory : S_ISREG(st.st_mode) ? entry_kind::file : entry_kind::any;
}

}  // namespace

std::string shown_path(const std::string& path) { return path.starts_with("./") ? path.substr(2) : path; }

// Reads the whole directory, because one match is not enough: with "README" and "readme" both
// present the answer is ambiguous, even when name spells one of them exactly. Only found makes
// entry meaningful.
lookup find_entry(int dir_fd, const std::string& dir, const std::string& name, entry_kind kind,
                  std::string& entry, std::string& error) {
  const std::string path = dir + "/" + name;
  // Opening "." anew gives a descriptor with a read position of its own, which closedir can close
  // while dir_fd stays open for the caller and for kind_of.
  int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    failed(error, path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return lookup::missing;
  }
  int matches = 0, other_kind = 0;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // Entries of the wrong kind are counted apart, so a directory "DATA" does not make a file
    // "data" ambiguous; the count only selects the message when nothing matched.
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
    failed(error, path, "two entries match it whatever their case");
    return lookup::ambiguous;
  }
  failed(error, path, other_kind == 0                  ? std::strerror(ENOENT)
               : kind == entry_kind::directory ? std::strerror(ENOTDIR)
                                               : "not a regular file");
  return lookup::missing;
}

namespace {

lookup find_entry(const std::string& dir, const std::string& name, entry_kind kind, std::string& entry,
                  std::string& error) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    failed(error, dir + "/" + name, std::strerror(errno));
    return lookup::missing;
  }
  lookup got = find_entry(fd, dir, name, kind, entry, error);
  close(fd);
  return got;
}

// An empty root stands for the host's "/": with "a" below it the path is "/a", and with nothing
// below it "/" is put in by hand.
std::string joined(const std::string& root, const std::vector<std::string>& below) {
  std::string path = root;
  for (const std::string& part : below) path += "/" + part;
  return path.empty() ? "/" : path;
}

// The host directory a DOS path starts from, and the rest of the path.
bool path_root(const char*& path, std::string& root, std::string& error) {
  // Moves path past the drive prefix. Since components drops empty parts, "C:x" and "C:\x" then
  // start from the same mapped directory.
  if (path[0] != 0 && path[1] == ':') {
    char letter = char(std::toupper((unsigned char)path[0]));
    auto mapped = drives.find(letter);
    if (mapped == drives.end()) {
      error = std::string(1, letter) + ": names no drive; define one with --drive=" + letter + ":DIR";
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
    // The final zero closes a part just as a separator does, so the last one is not lost; repeated
    // or trailing separators add nothing, and "a\\b/" gives "a" and "b".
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

// The tests run in this order because st is filled only once stat has succeeded. A size of
// 2147483647 still passes, one byte more is refused, and size is set only on success.
bool searchable_file(const std::string& path, const std::string& name, int32_t& size, std::string& error) {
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
    failed(error, path, cause);
    return false;
  }
  size = int32_t(st.st_size);
  return true;
}

}  // namespace

void map_drive(char letter, const std::string& host_dir) {
  drives[char(std::toupper((unsigned char)letter))] = host_dir;
}

void unmap_drives() { drives.clear(); }

// "C:\DOS\A.TXT" gives "C:", "\DOS\", "A" and ".TXT": the directory keeps its last separator and
// the extension its dot. False means that a part was cut to its buffer.
bool fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  drive[0] = dir[0] = name[0] = ext[0] = 0;
  if (path[0] != 0 && path[1] == ':') {
    copy_part(drive, path, 2, drive_size);
    path += 2;
  }
  const char* rest = path;
  for (const char* p = path; *p; ++p)
    if (is_separator(*p)) rest = p + 1;
  // A final "." or ".." belongs to the directory part; otherwise the search for the last dot would
  // split ".." into the name "." and the extension ".".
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

// The caller's path must have room for all four parts, an added backslash, an added dot and the
// final zero, and must not overlap a part, as it is emptied first.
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

lookup host_path(const char* dos_path, entry_kind last, bool may_be_new, std::string& host,
                 std::string& error) {
  std::string root;
  if (!path_root(dos_path, root, error)) return lookup::missing;
  bool rooted = root != ".";  // a drive or the root: nothing above it
  std::vector<std::string> parts = components(dos_path), below;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool is_last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      // A ".." takes back the part before it, which has already been looked up and so had to
      // exist. With none left, a rooted path drops it ("\..\a" gives "/a") and a relative one
      // keeps it ("..\a" gives "./../a").
      if (!below.empty() && below.back() != "..")
        below.pop_back();
      else if (!rooted)
        below.push_back(part);
      continue;
    }
    std::string entry;
    lookup got = find_entry(joined(root, below), part, is_last ? last : entry_kind::directory, entry, error);
    if (got == lookup::ambiguous) return got;
    if (got == lookup::missing) {
      // Only the last part may be new, and it keeps the caller's spelling. error may still hold
      // the text of the failed lookup, so go by the return value.
      if (!(is_last && may_be_new)) return got;
      entry = part;
    }
    below.push_back(entry);
  }
  host = joined(root, below);
  return lookup::found;
}

int findfirst(const char* pattern, ffblk& found, int /*attribute 1: read-only too*/, std::string& error) {
  const char* last = pattern;
  // The name starts after the last separator or the drive's colon: "C:*.TXT" splits into "C:" and
  // "*.TXT".
  for (const char* p = pattern; *p; ++p)
    if (is_separator(*p) || (p == pattern + 1 && *p == ':')) last = p + 1;
  std::string dir_part(pattern, last), name = last;
  std::string dir;
  if (name.empty()) {
    error = std::string(pattern) + ": names a directory, not a file";
    return -1;
  }
  if (host_path(dir_part.empty() ? "." : dir_part.c_str(), entry_kind::directory, false, dir, error) !=
      lookup::found)
    return -1;
  // A plain name goes through find_entry and need not fit 8.3; ff_name receives the host's
  // spelling of it.
  if (!has_wildcards(name)) {
    std::string entry;
    if (find_entry(dir, name, entry_kind::file, entry, error) != lookup::found ||
        !searchable_file(dir + "/" + entry, entry, found.ff_fsize, error))
      return -1;
    found.ff_name = entry;
    return 0;
  }
  uint8_t want[fields::name_size], have[fields::name_size];
  if (!search_form(name, want)) {
    failed(error, dir + "/" + name, "no 8.3 name");
    return -1;
  }
  std::vector<std::string> entries;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) entries.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting by bytes makes the first match the same for the same set of
  // files, capitals before small letters.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    // A '*' in a host file's own name would be spread to '?' by search_form and no longer stand
    // for itself, so such entries are passed over.
    if (!search_form(entry, have) || entry.find('*') != std::string::npos) continue;
    // A matching entry that searchable_file refuses does not end the search. Its message stays in
    // error until a later one replaces it, even if another entry is then found.
    if (fields::answers(want, have) && searchable_file(dir + "/" + entry, entry, found.ff_fsize, error)) {
      found.ff_name = entry;
      return 0;
    }
  }
  failed(error, dir + "/" + name, "no file matches it");
  return -1;
}

std::FILE* dos_open_read(const char* dos_path, int32_t& size, std::string& error, std::string& shown) {
  std::string host;
  if (host_path(dos_path, entry_kind::file, false, host, error) != lookup::found) return nullptr;
  shown = shown_path(host);
  return host_open_read(host.c_str(), size, error);
}

std::FILE* host_open_read(const char* path, int32_t& size, std::string& error) {
  int fd = open_user_input(path, error);
  if (fd >= 0) {
    struct stat st;
    std::FILE* f = nullptr;
    // Asks the open descriptor, not the path, so the size belongs to the very file that is
    // returned.
    if (fstat(fd, &st) != 0) {
      error = std::string(path) + ": " + std::strerror(errno);
    } else if (st.st_size > INT32_MAX) {
      error = std::string(path) + ": 2 GiB or more, beyond what the length field holds";
    } else if ((f = fdopen(fd, "rb")) != nullptr) {
      size = int32_t(st.st_size);
      // The stream now owns fd, and closing it closes both; the other ways out reach the close
      // below.
      return f;
    } else {
      error = std::string(path) + ": " + std::strerror(errno);
    }
    close(fd);
  }
  error = shown_path(error);
  return nullptr;
}

// On success file and ext receive the upper-case parts, "readme.txt" giving "README" and ".TXT",
// so they need room for 9 and 5 bytes. On failure both are left alone and why holds the first
// reason found. Only a to z are converted, whatever the locale.
bool dos_83_name(const char* name, bool wildcards, char* file, char* ext, std::string& why) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot), extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  why.clear();
  if (base.empty() && !wildcards)
    why = "has nothing before the dot";
  else if (extension.find('.') != std::string::npos)
    why = "has more than one dot: an 8.3 name has one at most";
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

// Checks one part without its dot, so a dot is refused too; an empty part passes. Reading bytes as
// unsigned keeps those from 0x80 up from counting as control bytes.
bool dos_name_part_ok(const char* part) {
  for (const unsigned char* p = (const unsigned char*)part; *p; ++p)
    if (*p < 0x20 || *p == 0x7F || std::strchr("\\/:*?\"<>|+,;=[].", *p)) return false;
  return true;
}

}  // namespace nelvo
