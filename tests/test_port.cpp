// The host's port tables and the errors of the real backends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "console/host.h"
#include "port/firmware.h"
#include "port/host_paths.h"
#include "port/io_direct.h"
#include "port/io_ppdev.h"
#include "port/kernel_ports.h"
#include "port/pci_cards.h"
#include "port/port.h"
#include "support.h"

namespace nelvo::test {
namespace {

// A machine's tables in the scratch directory: physical memory whose
// firmware area lists first as printer port 1 (file mem), and the kernel's
// parport0 at base-addr text (folder parport).
void firmware_lists(const scratch_dir& d, uint16_t first) {
  std::string memory(0x500, '\0');
  memory[0x408] = char(first);
  memory[0x409] = char(first >> 8);
  write_file(d / "mem", memory);
}
void kernel_lists(const scratch_dir& d, const char* text) {
  std::filesystem::create_directories(d / "parport/parport0");
  write_file(d / "parport/parport0/base-addr", text);
}

TEST(port_kernel_table, base_addresses_of_parport0_to_3) {
  scratch_dir d;
  auto slot = [&](int n, const std::string& text) {
    std::filesystem::create_directories(d / ("parport" + std::to_string(n)));
    write_file(d / ("parport" + std::to_string(n) + "/base-addr"), text);
  };
  slot(0, "888\t1912\n");  // 0x378 and its extended registers
  slot(1, "632\t0\n");     // 0x278
  slot(3, "not a number\n");
  std::filesystem::create_directories(d / "default");
  EXPECT_EQ(parport_bases(d.path()), (std::array<uint16_t, 4>{0x378, 0x278, 0, 0}));
  slot(2, "70000\t0\n");  // no I/O address at all
  slot(3, "956\t0");
  EXPECT_EQ(parport_bases(d.path()), (std::array<uint16_t, 4>{0x378, 0x278, 0, 0x3bc}));
  EXPECT_EQ(parport_bases(d / "missing"), (std::array<uint16_t, 4>{0, 0, 0, 0}));
  // Decimal digits, a tab, decimal digits, and nothing else.
  for (const char* bad : {"956\n", "+956\t0\n", "-956\t0\n", "956 0\n", "956\t0 junk\n",
                          "956\t\n", "4295968252\t0\n", "0x3bc\t0\n", "956\t0\n\n", " 956\t0\n"}) {
    slot(3, bad);
    EXPECT_EQ(parport_bases(d.path())[3], 0) << bad;
  }
}

// Where direct I/O finds its port table, in order: the words given, the
// firmware's table when it lists a port, the kernel's table.
TEST(port_direct_table, given_then_firmware_then_kernel) {
  scratch_dir d;
  host_paths paths{d / "mem", d / "parport", d / "dev", d / "lockdown"};
  paths.pci = d / "pci";
  auto firmware = [&](uint16_t first) { firmware_lists(d, first); };
  auto kernel = [&](const char* text) { kernel_lists(d, text); };
  std::string error;
  std::array<uint16_t, 4> words;
  auto table = [&](const std::array<uint16_t, 4>* given) {
    words = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    return direct_port_table(given, paths, words, error);
  };
  const std::array<uint16_t, 4> given = {0x1000, 0, 0, 0};
  firmware(0x378);
  kernel("4096\t0\n");
  ASSERT_TRUE(table(&given));
  EXPECT_EQ(words, given);
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0x378, 0, 0, 0}));
  // A word that is no legacy printer port's address is taken only where
  // the kernel or a PCI parallel card names it too: the area of a machine
  // without a legacy BIOS need not be a port table.
  firmware(0xE800);
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0x1000, 0, 0, 0}));
  kernel("59392\t0\n");  // a port whose low byte is 0 is a port
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0xE800, 0, 0, 0}));
  kernel("4096\t0\n");
  std::filesystem::create_directories(d / "pci/0000:03:00.0");
  write_file(d / "pci/0000:03:00.0/class", "0x070101\n");
  write_file(d / "pci/0000:03:00.0/resource", "0x000000000000e800 0x000000000000e807 0x0000000000040101\n");
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0xE800, 0, 0, 0}));
  std::filesystem::remove_all(d / "pci");
  firmware(0);  // a UEFI machine, or a PCIe card: the firmware lists none
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0x1000, 0, 0, 0}));
  std::filesystem::remove(d / "mem");
  ASSERT_TRUE(table(nullptr));
  EXPECT_EQ(words, (std::array<uint16_t, 4>{0x1000, 0, 0, 0}));
  std::filesystem::remove_all(d / "parport");
  EXPECT_FALSE(table(nullptr));
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(error, "the firmware's table cannot be read: there is no " + d / "mem" +
                       "; the kernel lists no printer port: load its driver (modprobe parport_pc; "
                       "for a card at an address it does not probe, modprobe parport_pc "
                       "io=0xADDR)");
  firmware(0);
  EXPECT_FALSE(table(nullptr));
  EXPECT_TRUE(error.starts_with("the firmware lists no printer port; the kernel lists no printer port")) << error;
}

// The true cause, with the way out for the case at hand: root is never told
// to run as root.
TEST(port_direct_io, a_refusal_names_the_cause_and_the_way_out) {
  scratch_dir d;
  write_file(d / "lockdown", "[none] integrity confidentiality\n");
  std::string kernel = d / "lockdown";
  EXPECT_EQ(direct_refusal(EPERM, false, kernel.c_str()),
            "direct port I/O refused (ioperm: Operation not permitted): run as root, or give nelvo "
            "CAP_SYS_RAWIO (setcap cap_sys_rawio+ep), or join group lp and use --ppdev");
  EXPECT_EQ(direct_refusal(EPERM, true, kernel.c_str()),
            "direct port I/O refused (ioperm: Operation not permitted): root holds no CAP_SYS_RAWIO "
            "here (a container or a user namespace); run where root holds it, or use --ppdev");
  for (bool root : {false, true})
    EXPECT_EQ(direct_refusal(ENOSYS, root, kernel.c_str()),
              "this kernel or container gives no direct port I/O (ioperm: Function not implemented); "
              "use --ppdev");
  // With no port in the kernel's table, ppdev is offered with what to load.
  std::filesystem::create_directories(d / "parport");
  EXPECT_EQ(direct_refusal(EPERM, false, kernel.c_str(), ppdev_way(d / "parport")),
            "direct port I/O refused (ioperm: Operation not permitted): run as root, or give nelvo "
            "CAP_SYS_RAWIO (setcap cap_sys_rawio+ep), or join group lp and use --ppdev once the kernel lists a port "
            "(modprobe parport_pc ppdev)");
  write_file(d / "lockdown", "none [integrity] confidentiality\n");
  for (bool root : {false, true})
    EXPECT_EQ(direct_refusal(EPERM, root, kernel.c_str()),
              "direct port I/O refused: the kernel is locked down (none [integrity] "
              "confidentiality); use --ppdev");
}

TEST(port_firmware_area, the_port_words_come_from_physical_0x408) {
  scratch_dir d;
  std::string memory(0x500, '\xee');
  // Ports 0x3bc and 0x378; the third slot holds something that is no port
  // address, which the words as they stand hold, like every word before a
  // zero, and which the table of ports ignores.
  const char words[] = "\xbc\x03\x78\x03\x34\x12\x00\x00";
  memory.replace(0x408, 8, words, 8);
  write_file(d / "mem", memory);
  std::string error;
  std::array<uint16_t, 4> read;
  ASSERT_TRUE(firmware_ports((d / "mem").c_str(), read, error)) << error;
  set_firmware_ports(read);
  EXPECT_EQ(mem_value(8), 0x3bc);
  EXPECT_EQ(mem_value(10), 0x378);
  EXPECT_EQ(mem_value(12), 0x1234);
  EXPECT_EQ(mem_value(14), 0);
  testing::internal::CaptureStdout();
  get_port();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "port1 = 3bc\nport2 = 378\nport3 = 1234\n\n");
  EXPECT_EQ(max_port, 3);
  host_paths paths{d / "mem", d / "parport"};
  paths.pci = d / "pci";
  std::vector<uint16_t> ignored;
  ASSERT_TRUE(firmware_port_table(paths, read, ignored, error)) << error;
  EXPECT_EQ(read, (std::array<uint16_t, 4>{0x3bc, 0x378, 0, 0}));
  EXPECT_EQ(ignored, std::vector<uint16_t>{0x1234});
}

TEST(port_firmware_area, a_missing_or_short_memory_device_is_a_clear_error) {
  scratch_dir d;
  std::string error;
  std::array<uint16_t, 4> words;
  EXPECT_FALSE(firmware_ports((d / "none").c_str(), words, error));
  EXPECT_EQ(error, "there is no " + d / "none");
  write_file(d / "short", std::string(0x404, 0));
  EXPECT_FALSE(firmware_ports((d / "short").c_str(), words, error));
  EXPECT_NE(error.find("short read"), std::string::npos) << error;
}

// With no backend option, direct I/O comes first where the process may use
// it and a table lists a port, though ppdev would work too.
TEST(port_automatic_backend, direct_io_comes_before_ppdev) {
  scratch_dir d;
  firmware_lists(d, 0x378);
  kernel_lists(d, "888\t1912\n");
  std::filesystem::create_directories(d / "dev");
  write_file(d / "dev/parport0", "");
  host_paths paths{d / "mem", d / "parport", d / "dev", d / "lockdown",
                   [](uint16_t, std::string&) { return true; }};
  std::string error;
  ASSERT_TRUE(ppdev_available(error, paths.parport, paths.dev)) << error;
  ASSERT_TRUE(open_host(host_options{}, paths, error)) << error;
  EXPECT_STREQ(backend_name(), "direct");
  // Where the kernel refuses port I/O, ppdev.
  paths.port_io_allowed = [](uint16_t, std::string& why) { return why = "refused", false; };
  ASSERT_TRUE(open_host(host_options{}, paths, error)) << error;
  EXPECT_STREQ(backend_name(), "ppdev");
  // Named ports are reached by direct I/O alone: never ppdev, which would
  // open the kernel's port instead.
  host_options named;
  named.ports = {0x378, 0, 0, 0};
  named.ports_given = true;
  EXPECT_FALSE(open_host(named, paths, error));
  EXPECT_EQ(error, "no printer port can be reached: refused");
  EXPECT_STREQ(backend_name(), "none");
}

// A PCI parallel card's I/O ranges, from sysfs: class 0x0701 alone (not a
// serial card's 0x0700), and
// the I/O regions alone (flag 0x100), not the memory ones.
TEST(port_pci_cards, parallel_cards_and_their_io_ranges) {
  scratch_dir d;
  auto card = [&](const char* slot, const char* cls, const char* resource) {
    std::filesystem::create_directories(d / slot);
    write_file(d / slot + "/class", cls);
    write_file(d / slot + "/resource", resource);
  };
  card("0000:03:00.0", "0x070101\n",
       "0x000000000000d010 0x000000000000d017 0x0000000000040101\n"
       "0x00000000fe000000 0x00000000fe000fff 0x0000000000040200\n"
       "0x000000000000d000 0x000000000000d003 0x0000000000040101\n");
  card("0000:00:02.0", "0x030000\n", "0x000000000000e000 0x000000000000e03f 0x0000000000040101\n");
  card("0000:04:00.0", "0x070002\n", "0x000000000000c000 0x000000000000c007 0x0000000000040101\n");  // serial
  std::vector<pci_card> cards = parallel_cards(d.path());
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].slot, "0000:03:00.0");
  ASSERT_EQ(cards[0].io.size(), 2u);
  EXPECT_EQ(cards[0].io[0].first, 0xd010);
  EXPECT_EQ(cards[0].io[0].last, 0xd017);
  struct cas {
    uint16_t base;
    bool held;
  };
  for (cas c : {cas{0xd010, true}, cas{0xd015, true}, cas{0xd016, false}, cas{0xd000, true}, cas{0xd002, false},
                cas{0xe000, false}, cas{0xc000, false}, cas{0xfe00, false}, cas{0xd00f, false}})
    EXPECT_EQ(on_a_parallel_card(cards, c.base), c.held) << std::hex << c.base;
  EXPECT_TRUE(parallel_cards(d / "missing").empty());
}

// Run as root for a user by an elevation tool, nelvo names only a port
// that a table lists or a PCI parallel card holds; plain root any.
TEST(port_elevated_ports, only_a_listed_port_or_a_cards) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  scratch_dir d;
  firmware_lists(d, 0x378);
  kernel_lists(d, "632\t1656\n");  // 0x278
  std::filesystem::create_directories(d / "pci/0000:03:00.0");
  write_file(d / "pci/0000:03:00.0/class", "0x070101\n");
  write_file(d / "pci/0000:03:00.0/resource", "0x000000000000d010 0x000000000000d017 0x0000000000040101\n");
  host_paths paths{d / "mem", d / "parport", d / "parport", d / "lockdown",
                   [](uint16_t, std::string&) { return true; }, d / "pci"};
  struct tool {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
  };
  for (const tool& t : {tool{"plain root", {}}, tool{"sudo", {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}},
                        tool{"pkexec", {{"PKEXEC_UID", "65534"}}}, tool{"doas", {{"DOAS_USER", "nobody"}}}}) {
    for (const auto& [name, value] : t.env) setenv(name, value, 1);
    for (uint16_t address : {uint16_t(0x378), uint16_t(0x278), uint16_t(0xd010), uint16_t(0xcf9)}) {
      host_options o;
      o.use = backend_kind::direct;
      o.ports = {0x378, address, 0, 0};
      o.ports_given = true;
      std::string error;
      bool opened = open_host(o, paths, error);
      if (address == 0xcf9 && !t.env.empty()) {
        EXPECT_FALSE(opened) << t.name;
        EXPECT_EQ(error,
                  "--ports names 0xcf9, which no port table lists and no PCI parallel card holds: nelvo run as "
                  "root for a user (sudo, run0, pkexec, doas) opens only such a port (modprobe parport_pc "
                  "io=0xcf9 lists it, or run nelvo as root with " +
                      std::string(t.env[0].first[0] == 'S' ? "SUDO_UID, SUDO_GID and SUDO_USER" : t.env[0].first) +
                      " unset)")
            << t.name;
      } else {
        EXPECT_TRUE(opened) << t.name << " " << std::hex << address << ": " << error;
      }
    }
    for (const auto& [name, value] : t.env) unsetenv(name);
  }
}

TEST(port_direct_io, a_locked_down_kernel_is_named) {
  scratch_dir d;
  write_file(d / "lockdown", "none integrity [confidentiality]\n");
  EXPECT_EQ(lockdown_cause((d / "lockdown").c_str()),
            "the kernel is locked down (none integrity [confidentiality])");
  write_file(d / "lockdown", "[none] integrity confidentiality\n");
  EXPECT_EQ(lockdown_cause((d / "lockdown").c_str()), "");
  EXPECT_EQ(lockdown_cause((d / "missing").c_str()), "");
}

class port_ppdev_errors : public ::testing::Test {
 protected:
  port_ppdev_errors() {
    std::filesystem::create_directories(d / "table/parport0");
    write_file(d / "table/parport0/base-addr", "888\t1912\n");
    std::filesystem::create_directories(d / "dev");
  }
  scratch_dir d;
};

TEST_F(port_ppdev_errors, a_missing_device_node_says_to_load_ppdev) {
  std::string error;
  EXPECT_FALSE(ppdev_io(parport_bases(d / "table"), d / "dev").claim(0x378, error));
  EXPECT_EQ(error, d / "dev/parport0" + ": No such file or directory; load the ppdev module (modprobe ppdev)");
  EXPECT_FALSE(ppdev_available(error, d / "table", d / "dev"));
  EXPECT_EQ(error, d / "dev/parport0" + ": No such file or directory; load the ppdev module (modprobe ppdev)");
  // No parport driver: the kernel's table is empty.
  EXPECT_FALSE(ppdev_available(error, d / "no-table", d / "dev"));
  EXPECT_EQ(error, "the kernel lists no printer port: load its driver (modprobe parport_pc; for a "
                   "card at an address it does not probe, modprobe parport_pc io=0xADDR)");
  write_file(d / "dev/parport0", "");
  EXPECT_TRUE(ppdev_available(error, d / "table", d / "dev"));
}

TEST_F(port_ppdev_errors, a_port_the_table_does_not_hold_is_named) {
  std::string error;
  EXPECT_FALSE(ppdev_io(parport_bases(d / "table"), d / "dev").claim(0x278, error));
  EXPECT_EQ(error, "the kernel lists no parport device at 0x278");
}

TEST_F(port_ppdev_errors, a_missing_permission_says_to_join_group_lp) {
  write_file(d / "dev/parport0", "");
  chmod((d / "dev/parport0").c_str(), 0660);
  chmod(d.path().c_str(), 0755);
  // A process of another user, as a member of no group that may open it.
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string error;
    bool claimed = ppdev_io(parport_bases(d / "table"), d / "dev").claim(0x378, error);
    _exit(!claimed && error == d / "dev/parport0" + ": Permission denied; join group lp (or run as root)"
              ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot change user here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace nelvo::test
