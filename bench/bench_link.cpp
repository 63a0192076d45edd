// Register accesses per byte moved, and the program's own cost per access.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/cable.h"
#include "emulator/unit_files.h"
#include "link/in32k.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "port/backend.h"
#include "port/emulated_io.h"
#include "port/io.h"
#include "port/port.h"
#include "transfer/download.h"
#include "transfer/files.h"
#include "transfer/upload.h"
#include "zero_state.h"

namespace nelvo {
namespace {

// A backend that costs nothing: the answer line follows the strobe at once
// (old mode), and busy follows data bit 7 (receiving).
class free_backend final : public port_io {
 public:
  uint8_t read(uint16_t address) override { return address & 1 ? status_ : control_; }
  void write(uint16_t address, uint8_t value) override {
    if (address & 2)
      control_ = uint8_t(0xC4 | (value & 1) | (value & 1) << 1);  // auto-feed = strobe
    else
      status_ = value & 0x80;  // busy low while the PC is ready, with nibble 0
  }

 private:
  uint8_t control_ = 0xC4, status_ = 0x00;
};

// Counts the accesses of the backend below it.
class counting_backend final : public port_io {
 public:
  explicit counting_backend(port_io& inner) : inner_(inner) {}
  uint8_t read(uint16_t address) override {
    ++accesses;
    return inner_.read(address);
  }
  void write(uint16_t address, uint8_t value) override {
    ++accesses;
    inner_.write(address, value);
  }
  uint64_t accesses = 0;

 private:
  port_io& inner_;
};

void BM_out32kx_cost_per_access(benchmark::State& state) {
  free_backend backend;
  const backend_scope in_force(&backend);
  for (auto _ : state) benchmark::DoNotOptimize(out32kx(buffer, buffer_size, 0x37a, 0));
  // One read and two writes a byte, and the strobe state once a block.
  state.SetItemsProcessed(state.iterations() * (3 * int64_t(buffer_size) + 1));
  state.counters["ns_per_access"] = benchmark::Counter(
      double(state.iterations()) * (3.0 * buffer_size + 1),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_out32kx_cost_per_access);

void BM_in32k_cost_per_access(benchmark::State& state) {
  free_backend backend;
  const backend_scope in_force(&backend);
  for (auto _ : state) benchmark::DoNotOptimize(in32k(buffer, buffer_size, 0x378));
  // Four reads and two writes a byte, and the first ready.
  state.counters["ns_per_access"] = benchmark::Counter(
      double(state.iterations()) * (6.0 * buffer_size + 1),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_in32k_cost_per_access);

// The limit: a bare loop of reads that the compiler must make.
void BM_bare_volatile_reads(benchmark::State& state) {
  static volatile uint8_t registers[4] = {0xC4, 0, 0, 0};
  for (auto _ : state) {
    unsigned sum = 0;
    for (int i = 0; i < 3 * buffer_size; ++i) sum += registers[i & 1];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_access"] = benchmark::Counter(
      double(state.iterations()) * 3.0 * buffer_size,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_bare_volatile_reads);

// A whole upload or download of 16 MiB against the emulated unit, which
// answers at once; every access counted.
struct emulated_run {
  std::string dir;
  std::unique_ptr<unit_files> files;
  std::unique_ptr<cable> wire_;
  std::unique_ptr<emulated_io<cable>> backend;
  std::unique_ptr<counting_backend> counter;
  std::unique_ptr<backend_scope> in_force;

  emulated_run() {
    char templ[] = "/tmp/nelvo-bench-XXXXXX";
    dir = mkdtemp(templ);
    std::filesystem::create_directories(dir + "/unit");
    std::filesystem::create_directories(dir + "/down");
    files = std::make_unique<unit_files>(dir + "/unit", "");
    wire_ = std::make_unique<cable>(std::array<uint16_t, 4>{0x378, 0, 0, 0}, 0x378,
                                    unit_options{}, files.get());
    backend = std::make_unique<emulated_io<cable>>(*wire_);
    counter = std::make_unique<counting_backend>(*backend);
    in_force = std::make_unique<backend_scope>(counter.get());
    test::start_on_port(0x378);
  }
  ~emulated_run() { std::filesystem::remove_all(dir); }
};

// Console output goes nowhere while an operation runs.
template <class F>
int quietly(F operation) {
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  int result = operation();
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  return result;
}

constexpr size_t file_size_16m = 16u << 20;

void write_pattern(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, 0);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
  for (size_t done = 0; done < size; done += block.size()) out << block;
}

void BM_upload_16MiB_accesses_per_byte(benchmark::State& state) {
  for (auto _ : state) {
    emulated_run run;
    write_pattern(run.dir + "/UP.BIN", file_size_16m);
    std::snprintf(file_name, file_name_size, "%s/UP.BIN", run.dir.c_str());
    run.counter->accesses = 0;
    if (quietly(transfer) != 1) state.SkipWithError("the upload failed");
    // The bytes on the wire: header 5, length 4, name 11, the data.
    double bytes = 20.0 + file_size_16m;
    state.counters["accesses_per_byte"] = double(run.counter->accesses) / bytes;
    state.counters["least"] = 3;
  }
}
BENCHMARK(BM_upload_16MiB_accesses_per_byte)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_download_16MiB_accesses_per_byte(benchmark::State& state) {
  for (auto _ : state) {
    emulated_run run;
    write_pattern(run.dir + "/unit/DOWN.BIN", file_size_16m);
    std::snprintf(file_name, file_name_size, "/%s/down/DOWN.BIN", run.dir.c_str());
    run.counter->accesses = 0;
    if (quietly(open_recive) != 0) state.SkipWithError("the download failed");
    // From the unit: the count, the record, the data; to it: 15 bytes.
    double received = 1.0 + 15 + file_size_16m;
    state.counters["accesses_per_byte"] =
        double(run.counter->accesses - 15 * 3) / received;
    state.counters["least"] = 6;
  }
}
BENCHMARK(BM_download_16MiB_accesses_per_byte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nelvo

BENCHMARK_MAIN();
