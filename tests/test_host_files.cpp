// Host files opened as a user's own tool opens them: which links are
// followed, as the last component or on the way to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/host_files.h"
#include "support.h"

namespace nelvo::test {
namespace {

constexpr uid_t other_user = 65534;

// A link to a file of root's, in a directory of that owner and mode, made
// by that owner: followed only when it is the user's own (root's, here) or
// the directory is one none but the user and root may change.
TEST(host_files, a_link_is_followed_only_where_no_other_user_could_have_put_it) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's directory and link";
  struct cas {
    const char* what;
    uid_t dir_owner;
    mode_t dir_mode;
    uid_t link_owner;
    bool followed;
  };
  const cas cases[] = {
      {"root's directory, root's link", 0, 0755, 0, true},
      {"root's directory, another's link root put there", 0, 0755, other_user, true},
      {"a sticky shared directory, another's link", 0, 01777, other_user, false},
      {"a shared directory, another's link", 0, 0777, other_user, false},
      {"a directory a group may write, another's link", 0, 02775, other_user, false},
      {"another user's directory, that user's link", other_user, 0755, other_user, false},
      {"another user's directory, root's own link", other_user, 0755, 0, true},
      {"a sticky shared directory, root's own link", 0, 01777, 0, true},
  };
  for (const cas& c : cases) {
    scratch_dir d;
    write_file(d / "secret", "root's own");
    chmod((d / "secret").c_str(), 0600);
    std::filesystem::create_directories(d / "dir");
    symlink((d / "secret").c_str(), (d / "dir/link").c_str());
    lchown((d / "dir/link").c_str(), c.link_owner, c.link_owner);
    chown((d / "dir").c_str(), c.dir_owner, c.dir_owner);
    chmod((d / "dir").c_str(), c.dir_mode);
    std::string error;
    int fd = open_user_input(d / "dir/link", error);
    EXPECT_EQ(fd >= 0, c.followed) << c.what << ": " << error;
    if (fd >= 0) close(fd);
    if (!c.followed) {
      EXPECT_NE(error.find("another user's link, which is not followed"), std::string::npos) << error;
    }
    // On the way: a link to a directory, then a file in it.
    symlink(d.path().c_str(), (d / "dir/through").c_str());
    lchown((d / "dir/through").c_str(), c.link_owner, c.link_owner);
    fd = open_user_input(d / "dir/through/secret", error);
    EXPECT_EQ(fd >= 0, c.followed) << c.what << " (on the way): " << error;
    if (fd >= 0) close(fd);
    fd = open_private_output(d / "dir/through/written", error);
    EXPECT_EQ(fd >= 0, c.followed) << c.what << " (on the way to a file written): " << error;
    if (fd >= 0) close(fd);
    EXPECT_EQ(exists(d / "written"), c.followed) << c.what;
  }
}

// A chain of the user's own links is followed as far as the kernel
// follows one, 40 links; one more is a loop.
TEST(host_files, a_chain_of_links_is_followed_as_far_as_the_kernel_follows_one) {
  scratch_dir d;
  write_file(d / "file", "the end of the chain");
  std::string previous = "file";
  for (int n = 1; n <= 41; ++n) {
    const std::string name = "link" + std::to_string(n);
    ASSERT_EQ(symlink(previous.c_str(), (d / name).c_str()), 0);
    previous = name;
  }
  std::string error;
  int fd = open_user_input(d / "link40", error);
  EXPECT_GE(fd, 0) << error;
  if (fd >= 0) close(fd);
  fd = open_user_input(d / "link41", error);
  EXPECT_LT(fd, 0);
  EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
  if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace nelvo::test
