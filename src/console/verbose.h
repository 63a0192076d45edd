// --verbose: for each file, one line on standard error with its bytes, its
// time and speed, the link mode, the port and backend, and how near the
// unit's slowest answer came to its budget.
#pragma once

namespace nelvo {

// From now on every file moved is told so, a file cut short by a signal too.
void start_verbose();

}  // namespace nelvo
