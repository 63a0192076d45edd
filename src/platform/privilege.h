// What the process keeps once the port is open: exactly the file rights of
// the person who ran it.
//
//   a user                      that user; no capability
//   sudo or run0 (uid 0,        the user who ran it, with that user's
//   SUDO_UID and SUDO_GID),     groups; no capability
//   pkexec (PKEXEC_UID), doas
//   (DOAS_USER); not set-user-ID
//   such variables that cannot  refused: nelvo does not run
//   be checked or disagree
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

// Whom an elevation tool (sudo, run0, pkexec, doas) ran this process as
// root for, by its variables in the environment (SUDO_UID, SUDO_GID and
// SUDO_USER; PKEXEC_UID; DOAS_USER), believed only at a real uid 0 and not
// for a set-user-ID start. Every variable set must name one and the same
// user of this system (SUDO_GID one of that user's groups): a value that
// is no id, a user the system does not know or cannot look up, or
// variables that disagree leave no user to act for, and nelvo must not
// run: false, with the variable, its value and why in error. Never root's
// rights because a lookup failed.
bool check_invoker(std::string& error);

// Whether an elevation tool started the process as root for another user:
// it may then do no more than a set-user-ID install on that user's behalf.
bool run_for_a_user();

// Whether the process starts with more than the rights of the user it
// runs for, until it drops them: a set-user-ID or setcap start, or root
// for a user through an elevation tool.
bool elevated_for_a_user();

// Whose rights the files nelvo opens are opened with, once the port is
// open, where that is not plainly the process's own (an elevation tool, a
// privileged install); "" otherwise.
std::string rights_for_files();

// The variables of the tool that ran nelvo for a user, as a message names
// them ("SUDO_UID, SUDO_GID and SUDO_USER"); none when no tool did.
const char* elevation_variables();

// Gives up every privilege beyond the invoker's, once; false with the cause
// when a privilege could not be given up.
bool drop_privileges(std::string& error);

// A refusal ("PATH: Permission denied") with, when an elevation tool ran
// nelvo for a user, whose rights were in force and how to keep root's.
std::string with_rights_note(const std::string& error);

// Whether the process holds capability cap (a CAP_ number) in force.
bool holds_capability(int cap);

}  // namespace nelvo
