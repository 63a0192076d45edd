// What the process keeps once the port is open: exactly the file rights of
// the person who ran it.
//
//   a user                      that user; no capability
//   sudo or run0 (uid 0,        the user who ran it, with that user's
//   SUDO_UID and SUDO_GID),     groups; no capability
//   pkexec (PKEXEC_UID), doas
//   (DOAS_USER); not set-user-ID
//   plain root                  root with CAP_CHOWN, CAP_DAC_OVERRIDE,
//                               CAP_DAC_READ_SEARCH and CAP_FOWNER only
//   a set-user-ID or setcap     the real user and group; no capability
//   install (AT_SECURE)
//
// In every case the bounding set is emptied where the process may, and no
// program it runs may gain a privilege (no_new_privs).
#pragma once
#include <string>

namespace nelvo {

// A set-user-ID, set-group-ID or file-capability start: the user may not
// be trusted with more than that user's own rights.
bool secure_execution();

// Whether an elevation tool (sudo, run0, pkexec, doas) started the
// process as root for another user: it may then do no more than a
// set-user-ID install on that user's behalf.
bool run_for_a_user();

// Gives up every privilege beyond the invoker's, once; false with the cause
// when a privilege could not be given up.
bool drop_privileges(std::string& error);

// A refusal ("PATH: Permission denied") with, when an elevation tool ran
// nelvo for a user, whose rights were in force and how to keep root's.
std::string with_rights_note(const std::string& error);

// Whether the process holds capability cap (a CAP_ number) in force.
bool holds_capability(int cap);

}  // namespace nelvo
