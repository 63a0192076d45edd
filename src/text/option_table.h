// A program's options read by getopt_long from one table: one row an option
// (its name, whether it takes a value, its line of help, the group whose
// other options it excludes, the option it needs, what it does with the
// value), from which getopt_long's table, the option lines of the usage
// text, the refusals of options given together and the dispatch are all
// made. --opt=VALUE or --opt VALUE, a
// unique prefix of a name, anywhere before "--" (the first argument ends
// them when POSIXLY_CORRECT is set); a letter where a row gives one. The
// refusals are the program's own, one line each.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nelvo::text {

enum class takes { nothing, value, maybe_value };  // maybe: only as --opt=VALUE

// Options of one group exclude each other (one way to reach the port, one
// mode of the run); why, after the two names, says so: "; give one way to
// reach the port".
struct option_group {
  const char* why;
};

// An option without which a row's option is refused: its name, and what
// the row's option is, for the refusal ("an option of the emulated unit";
// none: it "goes with" that option).
struct option_need {
  const char* option;
  const char* what = nullptr;
};

struct option_row {
  const char* name;        // without the "--"
  takes value;
  const char* value_name;  // as the help shows the value: "FILE"
  const char* help;        // its line of help
  char letter = 0;         // also -letter; 0: none
  const option_group* group = nullptr;
  const option_need* needs = nullptr;
};

// The rows of a program's table of options, each an entry's member row.
template <class table>
std::vector<option_row> rows_of(const table& options) {
  std::vector<option_row> rows;
  for (const auto& o : options) rows.push_back(o.row);
  return rows;
}

// One option as the user gave it, in the order given.
struct given_option {
  int row;            // in the table
  bool has_value;
  std::string value;
  std::string written;  // --name=VALUE, --name, or -letter, as a message shows it
};

// Reads the options of argv against rows, handing each to take in the order
// given, and gives the indexes in argv of the program's own arguments, in
// order. False with a one-line refusal in error: an unknown or ambiguous
// name, a value missing or where none is taken, why take refused one (the
// option as written, then why), a second option of a group (both as
// written: "--ppdev: does not go with --direct; give one way to reach the
// port"), or an option given without the one it needs ("--unit=old: an
// option of the emulated unit; it needs --emulate=DIR", or "does not go
// with --direct" where another of that option's group was given). program names the program in the
// refusal of an unknown option ("nelvo --help lists the options").
bool read_options(int argc, char** argv, std::span<const option_row> rows, const char* program,
                  const std::function<bool(const given_option&, std::string& why)>& take,
                  std::vector<int>& arguments, std::string& error);

// The option lines of the usage text, one a row: "  --name=VALUE" and its
// help, the help in one column.
std::string option_lines(std::span<const option_row> rows);

// A value that must be a whole number from low to high, in decimal or in
// hexadecimal after 0x; false with why.
bool whole_number(const std::string& text, long long low, long long high, long long& value, std::string& why);

}  // namespace nelvo::text
