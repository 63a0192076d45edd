// Preloaded into nelvo by a test: the user database that cannot be read,
// every lookup of a user failing with EIO, as a directory service that is
// down makes it fail.
#include <pwd.h>

#include <cerrno>

extern "C" int getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return EIO;
}

extern "C" int getpwnam_r(const char*, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return EIO;
}
