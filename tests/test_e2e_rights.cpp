// What the process may do once the port is open, for each way to run it:
// as root, under sudo, as a set-user-ID install and as a setcap install.
// The emulated unit stands for the port: the same code runs after a real
// one is opened.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {

// What sudo puts in the environment of the program it runs as root.
const std::vector<std::pair<std::string, std::string>> sudo_by_nobody = {
    {"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "nobody"}};

// The lines of /proc/PID/status that tell the process's rights.
std::string rights_of(const std::string& status) {
  std::string lines;
  size_t at = 0;
  while (at < status.size()) {
    size_t end = status.find('\n', at);
    std::string line = status.substr(at, end - at + 1);
    for (const char* name : {"Uid:", "Gid:", "Groups:", "CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:",
                             "NoNewPrivs:"})
      if (line.starts_with(name)) lines += line;
    at = end == std::string::npos ? status.size() : end + 1;
  }
  return lines;
}

std::string ids(unsigned id) {
  std::string n = std::to_string(id);
  return n + "\t" + n + "\t" + n + "\t" + n + "\n";
}

class e2e_rights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    for (const char* sub : {"pc", "unit", "bin"}) std::filesystem::create_directories(d / sub);
    for (const char* sub : {"", "/pc", "/unit", "/bin"}) chmod((d.path() + sub).c_str(), 0777);
  }
  // A copy of nelvo in bin: set-user-ID root, or with file capabilities.
  std::string setuid_copy() {
    std::string copy = d / "bin/nelvo-setuid";
    if (!exists(copy)) {
      std::filesystem::copy_file(NELVO_BIN, copy);
      chmod(copy.c_str(), 04755);
    }
    return copy;
  }
  std::string setcap_copy(uint64_t caps, const char* name) {
    std::string copy = d / (std::string("bin/") + name);
    std::filesystem::copy_file(NELVO_BIN, copy);
    chmod(copy.c_str(), 0755);
    vfs_cap_data data = {};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    data.data[0].permitted = uint32_t(caps);
    data.data[1].permitted = uint32_t(caps >> 32);
    if (setxattr(copy.c_str(), "security.capability", &data, XATTR_CAPS_SZ_2, 0) != 0) return "";
    return copy;
  }
  // Whether set-user-ID bits and file capabilities take effect in bin.
  // /etc/passwd with a user whose entry is longer than the room the system
  // suggests for one, and than 16 KiB (a long GECOS field, as a directory
  // service may give).
  std::string long_entry() {
    std::string path = d / "passwd";
    if (!exists(path))
      write_file(path, read_file("/etc/passwd") + "longgecos:x:54000:54000:" + std::string(20000, 'A') +
                           ":/nonexistent:/usr/sbin/nologin\n");
    return path;
  }
  bool privileged_copies_work() {
    struct statvfs fs;
    if (statvfs((d / "bin").c_str(), &fs) != 0 || (fs.f_flag & ST_NOSUID)) return false;
    std::filesystem::copy_file("/usr/bin/id", d / "bin/id");
    chmod((d / "bin/id").c_str(), 04755);
    return run_program({d / "bin/id", "-u"}, "", "/", {.as_nobody = true}).out == "0\n";
  }
  run_result nelvo(const std::vector<std::string>& args, run_limits limits = {}) {
    std::vector<std::string> full = {"--emulate=" + d / "unit"};
    full.insert(full.end(), args.begin(), args.end());
    return run_nelvo(full, "", d / "pc", limits);
  }
  run_result under_sudo(const std::vector<std::string>& args) { return nelvo(args, {.env = sudo_by_nobody}); }
  void owned(const std::string& path, uid_t uid, mode_t mode) {
    chown(path.c_str(), uid, uid);
    chmod(path.c_str(), mode);
  }
  struct stat stat_of(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
  }
  scratch_dir d;
};

// The rights lines of /proc/PID/status: ids, groups (each followed by a
// space), capability sets, and NoNewPrivs; bounding "" for a set left as
// the process found it.
std::string rights_text(unsigned id, const std::string& groups, const char* in_force, const char* bounding) {
  std::string text = "Uid:\t" + ids(id) + "Gid:\t" + ids(id) + "Groups:\t" + groups + "\n" +
                     "CapInh:\t0000000000000000\nCapPrm:\t" + in_force + "\nCapEff:\t" + in_force + "\n";
  if (*bounding) text += std::string("CapBnd:\t") + bounding + "\n";
  return text + "CapAmb:\t0000000000000000\nNoNewPrivs:\t1\n";
}

// While the process waits for an absent unit, the port is open: its ids,
// groups and capabilities are what it keeps from there on.
TEST_F(e2e_rights, each_way_to_run_keeps_what_its_invoker_may) {
  const char* none = "0000000000000000";
  const char* root_files = "000000000000000f";  // CAP_CHOWN, DAC_OVERRIDE, DAC_READ_SEARCH, FOWNER
  std::string own = read_file("/proc/self/status");
  size_t at = own.find("Groups:\t") + 8;
  std::string own_groups = own.substr(at, own.find('\n', at) - at);
  struct cas {
    const char* name;
    std::string program;
    run_limits limits;
    std::string want;
  };
  std::vector<cas> cases = {
      {"plain root", NELVO_BIN, {}, rights_text(0, own_groups, root_files, none)},
      {"sudo by nobody", NELVO_BIN, {.env = sudo_by_nobody}, rights_text(65534, "65534 ", none, none)},
      // With no name the user's entry names the user, and so the groups.
      {"sudo with no name", NELVO_BIN, {.env = {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}},
       rights_text(65534, "65534 ", none, none)},
      // An entry longer than the room the system suggests for one.
      {"sudo by a user of a long entry", NELVO_BIN,
       {.env = {{"SUDO_UID", "54000"}, {"SUDO_GID", "54000"}, {"SUDO_USER", "longgecos"}}, .passwd = long_entry()},
       rights_text(54000, "54000 ", none, none)},
      // sudo from a root shell: root ran it.
      {"sudo by root", NELVO_BIN, {.env = {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}, {"SUDO_USER", "root"}}},
       rights_text(0, own_groups, root_files, none)},
      // Two tools' records that name one user.
      {"pkexec and doas by nobody", NELVO_BIN, {.env = {{"PKEXEC_UID", "65534"}, {"DOAS_USER", "nobody"}}},
       rights_text(65534, "65534 ", none, none)},
      // The other elevation tools, each by its own record of whom it ran for.
      {"pkexec by nobody", NELVO_BIN, {.env = {{"PKEXEC_UID", "65534"}}}, rights_text(65534, "65534 ", none, none)},
      {"doas by nobody", NELVO_BIN, {.env = {{"DOAS_USER", "nobody"}}}, rights_text(65534, "65534 ", none, none)},
      // A user may not change the bounding set; no_new_privs bars a gain by it.
      {"a user", NELVO_BIN, {.as_nobody = true}, rights_text(65534, " ", none, "")},
  };
  if (privileged_copies_work()) {
    // The set-user-ID copy may not be talked into another user by the
    // environment: SUDO_UID names root's own uid here.
    cases.push_back({"a set-user-ID install", setuid_copy(),
                     {.as_nobody = true, .env = {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}},
                     rights_text(65534, " ", none, none)});
    cases.push_back({"a setcap install that may empty its bounding set",
                     setcap_copy(uint64_t(1) << CAP_SYS_RAWIO | uint64_t(1) << CAP_SETPCAP, "nelvo-setcap"),
                     {.as_nobody = true}, rights_text(65534, " ", none, none)});
    cases.push_back({"a setcap install of CAP_SYS_RAWIO alone",
                     setcap_copy(uint64_t(1) << CAP_SYS_RAWIO, "nelvo-rawio"), {.as_nobody = true},
                     rights_text(65534, " ", none, "")});
  }
  for (const cas& c : cases) {
    if (c.program.empty()) continue;  // no file capabilities here
    std::vector<std::string> argv = {c.program, "--emulate=" + d / "unit", "--unit=none", "1", "/x"};
    if (!c.limits.passwd.empty() && run_program({"/bin/true"}, "", "/", c.limits).status == no_passwd_of_its_own)
      continue;  // no mount namespace here
    std::string status = proc_status_while(argv, d / "pc", "\b", c.limits);
    ASSERT_NE(status, "") << c.name << ": no spinner";
    std::string got = rights_of(status);
    if (c.want.find("CapBnd") == std::string::npos) {
      size_t bounding = got.find("CapBnd:");
      got.erase(bounding, got.find('\n', bounding) + 1 - bounding);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// An elevation tool's record of whom it ran nelvo for that cannot be
// checked, or records that disagree, leave no user to act for: nelvo does
// not run, says which variable and why, and never keeps root's rights for
// it. A record of 0 turns no other tool's user into root.
TEST_F(e2e_rights, an_elevation_record_that_cannot_be_checked_refuses_the_run) {
  write_file(d / "pc/A.TXT", "a");
  const std::string head = "nelvo: cannot tell whom nelvo runs for: ";
  const std::string differ = " name different users: whom nelvo runs for is not clear; unset the variables of the "
                             "tool that did not start it\n";
  struct cas {
    std::vector<std::pair<std::string, std::string>> env;
    std::string why;
  };
  const cas cases[] = {
      {{{"SUDO_UID", "54321"}, {"SUDO_GID", "54321"}}, "SUDO_UID=54321: names no user of this system\n"},
      {{{"SUDO_UID", "4294967295"}, {"SUDO_GID", "65534"}}, "SUDO_UID=4294967295: not a user id\n"},
      {{{"SUDO_UID", "65534x"}}, "SUDO_UID=65534x: not a user id\n"},
      {{{"SUDO_UID", "65534"}, {"SUDO_GID", "4294967295"}}, "SUDO_GID=4294967295: not a group id\n"},
      {{{"SUDO_UID", "65534"}, {"SUDO_GID", "0"}}, "SUDO_GID=0: no group of nobody's, whom the other variables name\n"},
      {{{"SUDO_GID", "0"}}, "SUDO_GID=0: no SUDO_UID beside it names whose group it is\n"},
      {{{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}, {"SUDO_USER", "root"}},
       "SUDO_UID=65534 and SUDO_USER=root" + differ},
      {{{"DOAS_USER", "nobody"}, {"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, "SUDO_UID=0 and DOAS_USER=nobody" + differ},
      {{{"DOAS_USER", "nobody"}, {"PKEXEC_UID", "0"}}, "PKEXEC_UID=0 and DOAS_USER=nobody" + differ},
      {{{"DOAS_USER", "nobody"}, {"SUDO_UID", "1"}}, "SUDO_UID=1 and DOAS_USER=nobody" + differ},
      {{{"DOAS_USER", "no-such-user"}}, "DOAS_USER=no-such-user: names no user of this system\n"},
      {{{"PKEXEC_UID", "\x1b]0;x\a"}}, "PKEXEC_UID=\\x1B]0;x\\x07: not a user id\n"},
  };
  for (const cas& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--upload=A.TXT", "1"}, {"--check"}, {"--lines"}}) {
      run_result r = nelvo(args, {.env = c.env});
      EXPECT_EQ(r.err, head + c.why) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.status, 255) << args[0];
    }
    EXPECT_FALSE(exists(d / "unit/A.TXT")) << c.why;
  }
  // A user database that cannot be read is told so, not as a user the
  // system does not know.
  run_result r = nelvo({"--upload=A.TXT", "1"}, {.env = {{"SUDO_UID", "65534"},
                                                        {"LD_PRELOAD", NELVO_LOOKUP_FAILS},
                                                        {"ASAN_OPTIONS", "verify_asan_link_order=0"}}});
  EXPECT_EQ(r.err, head + "SUDO_UID=65534: the user database cannot be read: Input/output error\n");
  EXPECT_EQ(r.status, 255);
}

// Under sudo the files are the user's: a 0700 home is reached, a download
// into the user's directory makes the user's files, and what only root may
// read or write stays out of reach.
TEST_F(e2e_rights, under_sudo_files_are_reached_as_the_user_who_ran_it) {
  std::filesystem::create_directories(d / "pc/home/down");
  owned(d / "pc/home", 65534, 0700);
  owned(d / "pc/home/down", 65534, 0755);
  write_file(d / "pc/home/FW.BIN", "the user's firmware");
  owned(d / "pc/home/FW.BIN", 65534, 0600);
  run_result r = under_sudo({"1", "home/fw.bin"});
  EXPECT_EQ(r.out, start_text + "HOME/FW.BIN => transfer .\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d / "unit/FW.BIN"), "the user's firmware");
  EXPECT_EQ(stat_of(d / "unit/FW.BIN").st_uid, 65534u);

  r = under_sudo({"1", "/home/down/fw.bin"});
  EXPECT_EQ(r.out, start_text + "total file=1\nHOME/DOWN/FW.BIN <= recive .\n");
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st = stat_of(d / "pc/home/down/FW.BIN");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  // Root's 0600 file is found but not opened; a trace in root's 0755
  // directory is refused.
  write_file(d / "pc/SECRET.BIN", "root's secret");
  chmod((d / "pc/SECRET.BIN").c_str(), 0600);
  r = under_sudo({"1", "secret.bin"});
  EXPECT_EQ(r.out, start_text + "SECRET.BIN => ");
  const std::string whose = ", with the rights of nobody, for whom sudo ran nelvo (for root's own rights, run it "
                            "as root with SUDO_UID, SUDO_GID and SUDO_USER unset)\n";
  EXPECT_EQ(r.err, "nelvo: SECRET.BIN: Permission denied" + whose);
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(exists(d / "unit/SECRET.BIN"));
  std::filesystem::create_directories(d / "roots");
  chmod((d / "roots").c_str(), 0755);
  r = under_sudo({"--trace=" + d / "roots/trace", "1", "home/fw.bin"});
  EXPECT_EQ(r.err, "nelvo: cannot write the trace " + d / "roots/trace" + ": Permission denied" + whose);
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(exists(d / "roots/trace"));
  // The emulated unit's storage is the user's to reach too: root's 0755
  // directory holds no upload of the user's.
  std::filesystem::create_directories(d / "roots-unit");
  chmod((d / "roots-unit").c_str(), 0755);
  r = run_nelvo({"--emulate=" + d / "roots-unit", "1", "home/fw.bin"}, "", d / "pc", {.env = sudo_by_nobody});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "emulated unit: cannot store FW.BIN: Permission denied") << r.err;
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "roots-unit"), {}), 0);
  // Even the storage is opened with the user's rights: one the user cannot
  // read (root's 0700 directory), or reach, is refused at once, as the
  // user's own tools would.
  std::filesystem::create_directories(d / "roots-unit/inner");
  chmod((d / "roots-unit/inner").c_str(), 0700);
  for (const std::string& storage : {d / "roots-unit/inner", d / "roots-unit/inner/deeper"}) {
    if (storage.ends_with("deeper")) std::filesystem::create_directories(storage);
    r = run_nelvo({"--emulate=" + storage, "1", "home/fw.bin"}, "", d / "pc", {.env = sudo_by_nobody});
    EXPECT_EQ(r.err, "nelvo: cannot use " + storage + " as the unit's storage: Permission denied; give "
                     "an existing directory to --emulate\n");
    EXPECT_EQ(r.status, 255);
  }
  // Plain root writes there with root's own rights.
  chmod((d / "roots").c_str(), 0555);
  r = nelvo({"--trace=" + d / "roots/trace", "1", "home/fw.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Plain root keeps the file rights root expects: another user's file is
// replaced and keeps its owner, group and mode, also in a third user's
// sticky directory.
TEST_F(e2e_rights, plain_root_replaces_another_users_file_and_keeps_its_owner) {
  struct cas {
    const char* name;
    mode_t dir_mode;
    uid_t dir_owner;
  };
  for (cas c : {cas{"an open directory", 0777, 0}, cas{"a third user's sticky directory", 01777, 1234}}) {
    std::filesystem::create_directories(d / "pc/shared");
    owned(d / "pc/shared", c.dir_owner, c.dir_mode);
    write_file(d / "pc/shared/THEIRS.DAT", "before");
    owned(d / "pc/shared/THEIRS.DAT", 65534, 0666);
    write_file(d / "unit/THEIRS.DAT", pattern_bytes(40000));
    run_result r = nelvo({"1", "/shared/theirs.dat"});
    EXPECT_EQ(r.out, start_text + "total file=1\nSHARED/THEIRS.DAT <= recive ..\n") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    struct stat st = stat_of(d / "pc/shared/THEIRS.DAT");
    EXPECT_EQ(st.st_uid, 65534u) << c.name;
    EXPECT_EQ(st.st_gid, 65534u) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << c.name;
    EXPECT_TRUE(read_file(d / "pc/shared/THEIRS.DAT") == pattern_bytes(40000)) << c.name;
    std::filesystem::remove_all(d / "pc/shared");
  }
}

// The trace holds every byte moved: it is the user's alone, and the
// program is not led into writing another file through it. At its last
// component only the caller's own link is followed, in every kind of
// directory.
TEST_F(e2e_rights, the_trace_follows_only_the_callers_own_link) {
  write_file(d / "pc/A.TXT", "a");
  struct directory {
    const char* name;
    mode_t mode;
  };
  struct owner {
    const char* name;
    uid_t uid;
  };
  const uid_t dir_owner = 1234;
  for (directory dir : {directory{"a third user's 0755 directory", 0755}, directory{"a group-writable one", 0775},
                        directory{"a world-writable one", 0777}, directory{"a sticky world-writable one", 01777},
                        directory{"a sticky group-writable one", 01775}}) {
    for (owner link : {owner{"the caller's", 0}, owner{"the directory owner's", dir_owner},
                       owner{"another user's", 65534}}) {
      std::string where = std::string(link.name) + " link in " + dir.name;
      std::filesystem::create_directories(d / "shared");
      owned(d / "shared", dir_owner, dir.mode);
      write_file(d / "roots-file", "root's");
      symlink((d / "roots-file").c_str(), (d / "shared/trace").c_str());
      lchown((d / "shared/trace").c_str(), link.uid, link.uid);
      run_result r = nelvo({"--trace=" + d / "shared/trace", "1", "a.txt"});
      if (link.uid == 0) {
        EXPECT_EQ(r.status, 0) << where << r.err;
        EXPECT_TRUE(read_file(d / "roots-file").starts_with("w 37a 04\n")) << where;
      } else {
        EXPECT_EQ(r.err, "nelvo: cannot write the trace " + d / "shared/trace" +
                             ": another user's link, which is not followed; name the file itself\n")
            << where;
        EXPECT_EQ(r.status, 255) << where;
        EXPECT_EQ(read_file(d / "roots-file"), "root's") << where;
      }
      std::filesystem::remove_all(d / "shared");
    }
  }
  // Under sudo the caller is the user: root's link in the user's own
  // directory is not followed, the user's is.
  std::filesystem::create_directories(d / "home");
  owned(d / "home", 65534, 0755);
  write_file(d / "home/mine", "");
  owned(d / "home/mine", 65534, 0644);
  symlink((d / "home/mine").c_str(), (d / "home/trace").c_str());
  lchown((d / "home/trace").c_str(), 65534, 65534);
  symlink((d / "roots-file").c_str(), (d / "home/roots").c_str());
  EXPECT_EQ(under_sudo({"--trace=" + d / "home/trace", "1", "a.txt"}).status, 0);
  EXPECT_TRUE(read_file(d / "home/mine").starts_with("w 37a 04\n"));
  EXPECT_EQ(under_sudo({"--trace=" + d / "home/roots", "1", "a.txt"}).status, 255);
  EXPECT_EQ(read_file(d / "roots-file"), "root's");
}

// The trace is written to a regular file alone: a FIFO (with no reader it
// would hold the program for good, with one it would hand the bytes on) or
// a device is refused at once; the user's own file is emptied and made
// 0600; another user's is refused.
TEST_F(e2e_rights, the_trace_is_a_regular_file_of_the_users_own) {
  write_file(d / "pc/A.TXT", "a");
  std::filesystem::create_directories(d / "shared");
  chmod((d / "shared").c_str(), 01777);
  mkfifo((d / "shared/fifo").c_str(), 0666);
  chown((d / "shared/fifo").c_str(), 65534, 65534);
  for (std::string path : {d / "shared/fifo", std::string("/dev/null")}) {
    run_result r = nelvo({"--trace=" + path, "1", "a.txt"});
    EXPECT_EQ(r.err, "nelvo: cannot write the trace " + path +
                         ": not a regular file (a FIFO, a device or a directory); name a file\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, start_text);
  }
  write_file(d / "mine", "an old trace, and more besides it");
  chmod((d / "mine").c_str(), 0644);
  run_result r = nelvo({"--trace=" + d / "mine", "1", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stat_of(d / "mine").st_mode & 07777, 0600u);
  EXPECT_TRUE(read_file(d / "mine").starts_with("w 37a 04\n"));
  write_file(d / "theirs", "another user's");
  owned(d / "theirs", 65534, 0666);
  r = nelvo({"--trace=" + d / "theirs", "1", "a.txt"});
  EXPECT_EQ(r.err, "nelvo: cannot write the trace " + d / "theirs" +
                       ": another user's file; name a file of your own\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(d / "theirs"), "another user's");
}

// The file of an upload is reached as the user's own tools reach it: no
// other user's link in a sticky or other-writable directory, no FIFO; it is
// opened before the wait, and what goes out is what was opened.
TEST_F(e2e_rights, the_upload_reads_the_file_it_checked) {
  write_file(d / "roots-file", "root's secret");
  std::filesystem::create_directories(d / "pc/shared");
  for (mode_t mode : {mode_t(01777), mode_t(0777)}) {
    owned(d / "pc/shared", 1234, mode);
    symlink((d / "roots-file").c_str(), (d / "pc/shared/fw.bin").c_str());
    lchown((d / "pc/shared/fw.bin").c_str(), 65534, 65534);
    for (const char* word : {"--upload=shared/fw.bin", "shared/fw.bin"}) {
      std::vector<std::string> args = {word, "1"};
      if (word[0] != '-') args = {"1", word};
      run_result r = nelvo(args);
      EXPECT_EQ(r.err, "nelvo: shared/fw.bin: another user's link, which is not followed; name the file itself\n")
          << word << " " << std::oct << mode;
      EXPECT_EQ(r.status, 255);
      EXPECT_FALSE(exists(d / "unit/FW.BIN")) << word;
    }
    std::filesystem::remove(d / "pc/shared/fw.bin");
  }
  // A FIFO named by --upload is refused before the unit is contacted.
  mkfifo((d / "pc/shared/pipe.bin").c_str(), 0666);
  run_result r = nelvo({"--upload=shared/pipe.bin", "1"});
  EXPECT_EQ(r.out, start_text + "file not found!!!\a\n");
  EXPECT_EQ(r.err,
            "nelvo: shared/pipe.bin: not a regular file (a FIFO, a device or a directory); name a file\n");
  EXPECT_EQ(r.status, 255);
  // A file put in place of the one opened, once the unit has answered, is
  // not what goes out.
  for (const char* word : {"--upload=fw.bin", "fw.bin"}) {
    write_file(d / "pc/fw.bin", "the checked file");
    write_file(d / "pc/other", "a file swapped in");
    std::vector<std::string> args = {"--unit-hook=[ \"$NELVO_UNIT_EVENT\" = connect ] && mv other fw.bin", word, "1"};
    if (word[0] != '-') args = {args[0], "1", word};
    r = nelvo(args);
    EXPECT_EQ(r.status, 0) << word << r.err;
    EXPECT_EQ(read_file(d / "unit/FW.BIN"), "the checked file") << word;
    EXPECT_EQ(read_file(d / "pc/fw.bin"), "a file swapped in") << word;
  }
}

// Another user swaps names in a directory that every user may write, as
// fast as it can, while nelvo runs: a link of the caller's own (or, for
// what is read, of the directory's owner) for one of that user's own,
// which leads to a file or directory of root's. Each run follows the link
// it judged or none: nothing outside the rule is ever touched.
TEST_F(e2e_rights, a_link_swapped_while_nelvo_opens_it_is_never_followed) {
  std::filesystem::create_directories(d / "pc/shared");
  owned(d / "pc/shared", 1234, 0777);
  for (const char* sub : {"safe", "victim"}) {
    std::filesystem::create_directories(d / sub);
    chmod((d / sub).c_str(), 0700);
  }
  write_file(d / "secret", "root's secret");
  chmod((d / "secret").c_str(), 0600);
  write_file(d / "safe/harmless", "harmless");
  write_file(d / "unit/CONFIG", "the unit's config");
  struct cas {
    const char* name;
    std::string link, to, swapped_in_to;
    std::vector<std::string> args;
  };
  const cas cases[] = {
      {"the trace", "trace", d / "safe/trace", d / "secret", {"--trace=shared/trace", "1", "/x"}},
      {"the upload", "fw.bin", d / "safe/harmless", d / "secret", {"--upload=shared/fw.bin", "1"}},
      {"a download's directory", "down", d / "safe", d / "victim", {"--download=shared/down/CONFIG", "1"}},
  };
  for (const cas& c : cases) {
    const std::string link = d / ("pc/shared/" + c.link), theirs = d / "pc/shared/theirs";
    symlink(c.to.c_str(), link.c_str());
    pid_t swapper = fork();
    if (swapper == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      if (symlink(c.swapped_in_to.c_str(), theirs.c_str()) != 0) _exit(1);
      for (;;) renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
    }
    for (int run = 0; run < 60; ++run) {
      nelvo(c.args);
      const bool touched = read_file(d / "secret") != "root's secret" ||
                           read_file(d / "unit/FW.BIN") == "root's secret" || exists(d / "victim/CONFIG");
      EXPECT_FALSE(touched) << c.name << ", run " << run;
      if (touched) break;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    std::filesystem::remove(link);
    std::filesystem::remove(theirs);
  }
}

// A set-user-ID or setcap install opens no I/O address the user names that
// no port table lists: refused before any port is opened.
TEST_F(e2e_rights, a_privileged_install_opens_only_a_listed_port) {
  if (!privileged_copies_work()) GTEST_SKIP() << "set-user-ID bits take no effect here";
  std::vector<std::string> copies = {setuid_copy()};
  std::string setcap = setcap_copy(uint64_t(1) << CAP_SYS_RAWIO, "nelvo-rawio");
  if (!setcap.empty()) copies.push_back(setcap);
  for (const std::string& copy : copies) {
    for (const char* address : {"0x70", "0xcf9"}) {
      std::vector<std::string> argv = {copy, "--direct", "--ports=0x378," + std::string(address) + ",0,0",
                                       "--trace=" + d / "pc/trace", "1", "/x"};
      if (std::string(address) == "0x70") argv[2] = "--ports=0x70,0,0,0";
      run_result r = run_program(argv, "", d / "pc", {.as_nobody = true});
      if (r.err.find("names 0x378") != std::string::npos) continue;  // this machine lists no 0x378
      EXPECT_EQ(r.err, "nelvo: --ports names " + std::string(address) +
                           ", which no port table lists and no PCI parallel card holds: a set-user-ID or "
                           "setcap install opens only such a port (modprobe parport_pc io=" +
                           address + " lists it, or run nelvo as root)\n")
          << copy;
      EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n") << copy;
      EXPECT_EQ(r.status, 255) << copy;
      EXPECT_FALSE(exists(d / "pc/trace")) << copy;
    }
  }
}

}  // namespace
}  // namespace nelvo::test
