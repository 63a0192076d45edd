// Fuzzing the download: the emulated unit answers a request with the
// fuzzer's bytes as they stand (file count, records, data). Each run checks
// that nothing outside the target directory is created or changed, that no
// receive is longer than the buffer, and that every file that was there
// before is untouched or replaced whole by a file that arrived complete.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "platform/dosfs.h"
#include "platform/io.h"
#include "platform/io_emulated.h"
#include "port/port.h"
#include "transfer/download.h"
#include "transfer/files.h"
#include "zero_state.h"

namespace fs = std::filesystem;
using namespace nelvo;

namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_download: %s\n", what.c_str());
  std::abort();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Counts the bytes of each receive: a receive starts with data 0x80 written
// while no low nibble is taken, and each byte ends with 0x80 after 0x00.
class receive_meter final : public port_io {
 public:
  explicit receive_meter(port_io& inner) : inner_(inner) {}
  uint8_t read(uint16_t address) override { return inner_.read(address); }
  void write(uint16_t address, uint8_t value) override {
    if (address == 0x378) {
      if (value == 0x80 && last_ == 0x00 && ++bytes_ > buffer_size + 1)
        broken("a receive of more than 32,768 bytes");
      if (value == 0x80 && last_ != 0x00) bytes_ = 0;
      last_ = value;
    }
    inner_.write(address, value);
  }
  long reads_until_settled(long budget) const override { return inner_.reads_until_settled(budget); }
  void skip_reads(uint16_t address, long count) override { inner_.skip_reads(address, count); }

 private:
  port_io& inner_;
  int last_ = -1;
  long bytes_ = 0;
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

// Whether a DOS file system could hold this as a name or an extension.
bool holdable(const std::string& part) {
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|+,;=[].", c)) return false;
  return true;
}

// What the download must leave in its directory, and its result: the
// model of the program, record by record.
struct outcome {
  std::map<std::string, std::pair<std::string, std::string>> files;  // upper name: name, bytes
  int result = -1;
};

outcome expected(const uint8_t* data, size_t size, const std::map<std::string, std::string>& had) {
  outcome o;
  for (const auto& [name, contents] : had) o.files[upper(name)] = {name, contents};
  if (size < 1 || data[0] == 0) return o;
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
      std::string bytes(reinterpret_cast<const char*>(data + at), size_t(length));
      o.files[upper(full)] = {old != o.files.end() ? old->second.first : full, bytes};
      at += size_t(length);
      continue;
    }
    // Broken off: whole blocks only went to disk; a file that was there
    // stays as it was, a new one keeps them.
    if (old == o.files.end())
      o.files[upper(full)] = {full, std::string(reinterpret_cast<const char*>(data + at),
                                                available / 32768 * 32768)};
    return o;
  }
  o.result = 0;
  return o;
}


fs::path root;
const std::map<std::string, std::string> before = {
    {"KEEP.DAT", "kept"}, {"old.txt", "old contents"}, {"A", "a"}};

void lay_out() {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / "down");
  fs::create_directories(root / "outside");
  fs::create_directories(root / "unit");
  for (const auto& [name, contents] : before) spill(root / "down" / name, contents);
  spill(root / "outside" / "OUT.DAT", "outside");
}

// Puts the target directory back as lay_out made it, touching only what
// the download changed: far cheaper than laying it all out anew.
void restore() {
  for (const auto& e : fs::directory_iterator(root / "down")) {
    std::string name = e.path().filename();
    auto kept = before.find(name);
    if (kept == before.end())
      fs::remove_all(e.path());
    else if (slurp(e.path()) != kept->second)
      spill(e.path(), kept->second);
  }
  for (const auto& [name, contents] : before)
    if (!fs::exists(root / "down" / name)) spill(root / "down" / name, contents);
}

void check(const uint8_t* data, size_t size, int result) {
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(root)) top.insert(e.path().filename());
  if (top != std::set<std::string>{"down", "outside", "unit", "reply"})
    broken("an entry appeared beside the target directory");
  if (std::distance(fs::directory_iterator(root / "outside"), {}) != 1 ||
      slurp(root / "outside" / "OUT.DAT") != "outside")
    broken("a file outside the target directory changed");
  outcome want = expected(data, size, before);
  if (result != want.result) broken("the download's result is " + std::to_string(result));
  std::map<std::string, std::string> have;
  for (const auto& e : fs::directory_iterator(root / "down")) {
    std::string name = e.path().filename();
    if (!e.is_regular_file()) broken("something else than a file appeared: " + name);
    have[name] = slurp(e.path());
  }
  std::map<std::string, std::string> wanted;
  for (const auto& [key, file] : want.files) wanted[file.first] = file.second;
  for (const auto& [name, bytes] : have) {
    auto w = wanted.find(name);
    if (w == wanted.end()) broken("a file that should not be there: " + name);
    if (w->second != bytes) broken("a file that holds the wrong bytes: " + name);
  }
  if (have.size() != wanted.size()) broken("a file that should be there is missing");
}

void remove_root() {
  std::error_code ec;
  fs::remove_all(root, ec);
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spill(root / "reply", std::string(reinterpret_cast<const char*>(data), size));
  unit_files files((root / "unit").string(), (root / "reply").string());
  cable wire_({0x378, 0, 0, 0}, 0x378, unit_options{}, &files);
  emulated_io<cable> backend(wire_);
  receive_meter meter(backend);
  nelvo::test::start_on_port(meter, 0x378);
  std::snprintf(file_name, file_name_size, "/F:\\DOWN\\*.*");
  int result = open_recive();
  std::fflush(stdout);
  check(data, size, result);
  restore();
  io = nullptr;
  return 0;
}
