// Fuzzing the download: the emulated unit answers a request with the
// fuzzer's bytes as they stand (file count, records, data). Each run checks
// that nothing outside the target directory is created or changed, that no
// receive is longer than the buffer, and that every file that was there
// before is untouched or replaced whole by a file that arrived complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "link/buffer.h"
#include "link/in32k.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "port/backend.h"
#include "port/emulated_io.h"
#include "port/io.h"
#include "port/port.h"
#include "transfer/download.h"
#include "transfer/files.h"
#include "zero_state.h"

namespace fs = std::filesystem;
using namespace nelvo;

namespace {

fs::path root;  // holds the target directory, the one beside it and the unit's
int harness_error = 2;  // standard error as the run found it: the program's own goes nowhere

void remove_root() {
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A finding: the input is kept by libFuzzer, which replays it from nothing.
[[noreturn]] void broken(const std::string& what) {
  std::string line = "fuzz_download: " + what + "\n";
  if (write(harness_error, line.data(), line.size()) < 0) {
  }
  remove_root();
  std::abort();
}

void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

namespace {

// Every receive of the program is told here before it is made: none may
// reach past the one buffer. AddressSanitizer guards the buffer's end too;
// this names the fault and its size.
void check_receive(const uint8_t* destination, int count) {
  if (count < 0 || destination < buffer || destination + count > buffer + buffer_size)
    broken("a receive of " + std::to_string(count) + " bytes at " + std::to_string(destination - buffer) +
           " in the buffer");
}

}  // namespace

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

// Whether a DOS file system could hold this as a name or an extension,
// and it holds no byte above 0x7E (which later tools would show raw).
bool holdable(const std::string& part) {
  for (unsigned char c : part)
    if (c < 0x20 || c > 0x7E || std::strchr("\\/:*?\"<>|+,;=[].", c)) return false;
  return true;
}

// What the download must leave in its directory, and its result: the
// model of the program, record by record.
struct outcome {
  std::map<std::string, std::pair<std::string, std::string_view>> files;  // upper name: name, bytes
  int result = -1;
};

outcome expected(const uint8_t* data, size_t size,
                 const std::map<std::string, std::string_view>& had) {
  outcome o;
  for (const auto& [name, contents] : had) o.files[upper(name)] = {name, contents};
  if (size < 1 || data[0] == 0) return o;
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t at = 1;
  for (int left = data[0]; left > 0; --left) {
    if (at + 15 > size) return o;
    const uint8_t* r = data + at;
    int32_t length = int32_t(uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 |
                             uint32_t(r[3]) << 24);
    std::string name, ext;
    for (int i = 4; i < 12; ++i)
      if (r[i] != ' ' && r[i] != 0) name += char(r[i]);
    for (int i = 12; i < 15; ++i)
      if (r[i] != ' ' && r[i] != 0) ext += char(r[i]);
    at += 15;
    if (length < 0 || name.empty() || !holdable(name) || !holdable(ext)) return o;
    std::string full = ext.empty() ? name : name + "." + ext;
    auto old = o.files.find(upper(full));
    size_t available = size - at;
    if (available >= size_t(length)) {
      o.files[upper(full)] = {old != o.files.end() ? old->second.first : full,
                              std::string_view(bytes + at, size_t(length))};
      at += size_t(length);
      continue;
    }
    // Broken off: whole blocks only went to disk; a file that was there
    // stays as it was, a new one keeps them.
    if (old == o.files.end())
      o.files[upper(full)] = {full, std::string_view(bytes + at, available / 32768 * 32768)};
    return o;
  }
  o.result = 0;
  return o;
}

const std::map<std::string, std::string_view> before = {
    {"KEEP.DAT", "kept"}, {"old.txt", "old contents"}, {"A", "a"}};

// What changes beside the target directory: its parent, the directory
// beside it and the unit's, each watched for any entry made, removed,
// renamed, written or changed in its attributes. An input that leaves
// them alone costs one read that finds no event.
int beside = -1;
DIR* down = nullptr;  // the target directory, read anew for every input

void lay_out() {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / "down");
  fs::create_directories(root / "outside");
  fs::create_directories(root / "unit");
  for (const auto& [name, contents] : before) spill(root / "down" / name, std::string(contents));
  spill(root / "outside" / "OUT.DAT", "outside");
  beside = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const uint32_t changes = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                           IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;
  for (const char* dir : {"", "outside", "unit"})
    if (beside < 0 || inotify_add_watch(beside, (root / dir).c_str(), changes) < 0)
      broken(std::string("cannot watch ") + (root / dir).string() + ": " + std::strerror(errno));
  down = opendir((root / "down").c_str());
  if (!down) broken("cannot read the target directory");
}

// A whole file of the target directory; false when it is no regular file.
// The bytes stay valid until the next call. A read that comes back short
// has met the end of the file.
bool read_whole(const char* name, std::string_view& bytes) {
  static std::vector<char> buffer(1 << 17);  // above any file of an input of -max_len=70000
  int fd = openat(dirfd(down), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t have = 0;
  ssize_t got;
  while ((got = read(fd, buffer.data() + have, buffer.size() - have)) > 0) {
    have += size_t(got);
    if (have < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  close(fd);
  if (got < 0) return false;
  bytes = std::string_view(buffer.data(), have);
  return true;
}

void put(const std::string& name, std::string_view contents) {
  int fd = openat(dirfd(down), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, contents.data(), contents.size()) != ssize_t(contents.size()))
    broken("cannot put back " + name);
  close(fd);
}

// Checks what the download left, then puts the target directory back as
// lay_out made it, touching only what the download changed.
void check_and_restore(const uint8_t* data, size_t size, int result) {
  char events[4096];
  if (read(beside, events, sizeof events) >= 0)
    broken("an entry beside the target directory, or a file outside it, changed");
  outcome want = expected(data, size, before);
  if (result != want.result) broken("the download's result is " + std::to_string(result));
  std::map<std::string, std::string_view> wanted;
  for (const auto& [key, file] : want.files) wanted[file.first] = file.second;
  size_t seen = 0;
  std::string_view bytes;
  std::set<std::string> kept;
  rewinddir(down);
  while (dirent* e = readdir(down)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    ++seen;
    if (e->d_type != DT_REG || !read_whole(e->d_name, bytes))
      broken("something else than a file appeared: " + name);
    auto w = wanted.find(name);
    if (w == wanted.end()) broken("a file that should not be there: " + name);
    if (w->second != bytes) broken("a file that holds the wrong bytes: " + name);
    auto old = before.find(name);
    if (old == before.end()) {
      unlinkat(dirfd(down), e->d_name, 0);
      continue;
    }
    kept.insert(name);
    if (bytes != old->second) put(name, old->second);
  }
  if (seen != wanted.size()) broken("a file that should be there is missing");
  for (const auto& [name, contents] : before)
    if (!kept.count(name)) put(name, contents);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a tmpfs: every file made is synced, which on
  // a disk serializes the fuzzing processes.
  char in_memory[] = "/dev/shm/nelvo-fuzz-XXXXXX";
  char on_disk[] = "/tmp/nelvo-fuzz-XXXXXX";
  const char* made = mkdtemp(in_memory);
  root = made ? made : mkdtemp(on_disk);
  std::atexit(remove_root);
  lay_out();
  map_drive('F', root.string());  // the request names the drive: no lookup above it
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);  // the download's console text goes nowhere
  close(null);
  // Its lines on standard error too: the run passes -close_fd_mask=2, and
  // libFuzzer keeps its own copy for its reports. This one is the harness's.
  harness_error = dup(2);
  receive_watch = check_receive;
  return 0;
}

namespace {

// The download's cleanups take the signals that end the process, SIGALRM
// among them, on their first use; libFuzzer's own handlers (SIGALRM times
// each input) are put back once that has happened.
void keep_fuzzer_signals() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  static struct sigaction saved[NSIG];
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, nullptr, &saved[sig]);
  on_every_exit([] {});
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &saved[sig], nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  keep_fuzzer_signals();
  unit_files files((root / "unit").string(), "");
  files.reply_with(std::vector<uint8_t>(data, data + size));
  cable wire_({0x378, 0, 0, 0}, 0x378, unit_options{}, &files);
  emulated_io<cable> backend(wire_);
  // The link's many accesses reach the cable inline, as in nelvo.
  const backend_scope in_force(&backend, &wire_);
  nelvo::test::start_on_port(0x378);
  std::snprintf(file_name, file_name_size, "/F:\\DOWN\\*.*");
  int result = open_recive();
  std::fflush(stdout);
  check_and_restore(data, size, result);
  return 0;
}
