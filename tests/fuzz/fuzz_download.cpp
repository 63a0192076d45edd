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

 private:
  port_io& inner_;
  int last_ = -1;
  long bytes_ = 0;
};

// What the reply makes of each file it announces, as far as it goes: the
// names whose data arrived whole, with that data.
std::multimap<std::string, std::string> complete_files(const uint8_t* data, size_t size) {
  std::multimap<std::string, std::string> files;
  if (size < 1) return files;
  size_t at = 1;
  for (int left = data[0]; left > 0 && at + 15 <= size; --left) {
    const uint8_t* r = data + at;
    int32_t length = int32_t(uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 |
                             uint32_t(r[3]) << 24);
    std::string name, ext;
    for (int i = 4; i < 12; ++i)
      if (r[i] != ' ' && r[i] != 0) name += char(r[i]);
    for (int i = 12; i < 15; ++i)
      if (r[i] != ' ' && r[i] != 0) ext += char(r[i]);
    at += 15;
    if (length < 0 || at + size_t(length) > size) break;
    std::string upper = ext.empty() ? name : name + "." + ext;
    for (char& c : upper) c = char(std::toupper((unsigned char)c));
    files.emplace(upper, std::string(reinterpret_cast<const char*>(data + at), size_t(length)));
    at += size_t(length);
  }
  return files;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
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

void check(const uint8_t* data, size_t size) {
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(root)) top.insert(e.path().filename());
  if (top != std::set<std::string>{"down", "outside", "unit", "reply"})
    broken("an entry appeared beside the target directory");
  if (std::distance(fs::directory_iterator(root / "outside"), {}) != 1 ||
      slurp(root / "outside" / "OUT.DAT") != "outside")
    broken("a file outside the target directory changed");
  auto arrived = complete_files(data, size);
  for (const auto& e : fs::directory_iterator(root / "down")) {
    std::string name = e.path().filename();
    // A temporary file is .nelvo- and six characters: no 8.3 name is as long.
    if (name.size() == 13 && name.rfind(".nelvo-", 0) == 0) broken("a temporary file was left: " + name);
    if (!e.is_regular_file()) broken("something else than a file appeared: " + name);
  }
  for (const auto& [name, contents] : before) {
    fs::path path = root / "down" / name;
    if (!fs::exists(path)) broken("a file that was there is gone: " + name);
    std::string now = slurp(path);
    if (now == contents) continue;
    bool whole = false;
    auto range = arrived.equal_range(upper(name));
    for (auto it = range.first; it != range.second && !whole; ++it) whole = it->second == now;
    if (!whole) broken("a file that was there was spoiled: " + name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/nelvo-fuzz-XXXXXX";
  root = mkdtemp(templ);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);  // the download's console text goes nowhere
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lay_out();
  spill(root / "reply", std::string(reinterpret_cast<const char*>(data), size));
  unit_files files((root / "unit").string(), (root / "reply").string());
  cable wire_({0x378, 0, 0, 0}, 0x378, unit_options{}, &files);
  emulated_io<cable> backend(wire_);
  receive_meter meter(backend);
  nelvo::test::start_on_port(meter, 0x378);
  std::snprintf(file_name, file_name_size, "/%s/DOWN/*.*", root.c_str());
  open_recive();
  std::fflush(stdout);
  check(data, size);
  io = nullptr;
  return 0;
}
