// Register backends for in-process tests: a scripted one that logs every
// access, and the emulated cable with a unit fed from and into memory.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "emulator/cable.h"
#include "link/out32kx.h"
#include "link/sync.h"
#include "port/backend.h"
#include "port/io.h"
#include "port/port.h"
#include "transfer/files.h"
#include "zero_state.h"

namespace nelvo::test {

// The poll budgets as the protocol states them, written out here rather
// than taken from the program: 20 passes of 65,536 reads a byte, 8,192 in
// link synchronisation.
constexpr long reads_per_byte = 1310720;
constexpr long sync_reads = 8192;

struct access {
  char kind;  // 'r' or 'w'
  uint16_t address;
  uint8_t value;
  bool operator==(const access&) const = default;
};

// A backend for in-process tests that logs every access: the backend in
// force from its construction to its destruction.
class logged_io : public port_io {
 public:
  logged_io() : in_force_(this) {}
  logged_io(const logged_io&) = delete;
  logged_io& operator=(const logged_io&) = delete;

  std::vector<access> log;

  long reads() const {
    long n = 0;
    for (const auto& a : log) n += a.kind == 'r';
    return n;
  }
  std::vector<access> writes() const {
    std::vector<access> w;
    for (const auto& a : log)
      if (a.kind == 'w') w.push_back(a);
    return w;
  }
  std::vector<access> writes_to(uint16_t address) const {
    std::vector<access> w;
    for (const auto& a : log)
      if (a.kind == 'w' && a.address == address) w.push_back(a);
    return w;
  }

 protected:
  uint8_t logged(char kind, uint16_t address, uint8_t value) {
    log.push_back({kind, address, value});
    return value;
  }

 private:
  backend_scope in_force_;
};

// Reads answer from a function of (address, reads of it so far).
class scripted_io : public logged_io {
 public:
  std::function<uint8_t(uint16_t, long)> answer = [](uint16_t, long) { return uint8_t(0); };
  std::vector<long> reads_of = std::vector<long>(0x10000);
  int last_written = -1;  // the value of the last write, to any register

  uint8_t read(uint16_t address) override { return logged('r', address, answer(address, reads_of[address]++)); }
  void write(uint16_t address, uint8_t value) override {
    last_written = value;
    logged('w', address, value);
  }
};

// A unit whose bytes come from and go to memory.
class memory_link : public unit_link {
 public:
  std::string to_pc;        // what the unit sends once it has taken turn_after bytes
  size_t turn_after = ~size_t(0);
  std::string from_pc;
  int connections = 0;
  bool ends_calls = false;  // every byte the last of a send call

  bool ends_a_call(long long, uint8_t) const override { return ends_calls; }

  void connected(byte_span& receive) override {
    ++connections;
    from_pc.clear();
    sent_ = false;
    receive = {&byte_, &byte_ + 1};
  }
  after_span received(byte_span& receive) override {
    from_pc += char(byte_);
    receive = {&byte_, &byte_ + 1};
    return from_pc.size() >= turn_after ? after_span::turn : after_span::more;
  }
  bool send_more(byte_span& send) override {
    if (sent_ || to_pc.empty()) return false;
    sent_ = true;
    send = {reinterpret_cast<uint8_t*>(to_pc.data()),
            reinterpret_cast<uint8_t*>(to_pc.data()) + to_pc.size()};
    return true;
  }

 private:
  uint8_t byte_ = 0;
  bool sent_ = false;
};

// The emulated cable on port 0x378 with a unit, as the program's backend,
// every access logged; the program's state starts from zero. The unit's
// bytes go to `link` unless another link is given.
class emulated_port : public logged_io {
 public:
  explicit emulated_port(unit_options options, unit_link* other_link = nullptr,
                         uint16_t base = 0x378)
      : wire({base, 0, 0, 0}, base, options, other_link ? other_link : &link) {
    start_on_port(base);
    log.clear();
  }

  uint8_t read(uint16_t address) override { return logged('r', address, wire.read(address)); }
  void write(uint16_t address, uint8_t value) override {
    wire.write(address, value);
    logged('w', address, value);
  }
  // The bytes the unit has taken, once the answer to the last byte sent
  // has shown (a byte is taken as its answer shows).
  const std::string& bytes_taken() {
    out_taken(port_adr2, com_mode);
    return link.from_pc;
  }

  memory_link link;
  cable wire;
};

}  // namespace nelvo::test
