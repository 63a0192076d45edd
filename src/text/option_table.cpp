#include "text/option_table.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace nelvo::text {

namespace {

// getopt_long returns first_row plus the row's place for a long option.
constexpr int first_row = 256;

std::string long_name(const option_row& row) { return std::string("--") + row.name; }

// The row of what getopt_long returned (a long option's code or a letter);
// -1 for none.
int row_of(int code, std::span<const option_row> rows) {
  if (code >= first_row && code < first_row + int(rows.size())) return code - first_row;
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k].letter != 0 && rows[k].letter == code) return int(k);
  return -1;
}

// Why a long option getopt_long refused stands for none: the names it
// begins, when more than one, or none.
std::string unknown_or_ambiguous(const std::string& written, std::span<const option_row> rows,
                                 const char* program) {
  std::string why = "ambiguous, it begins";
  int begun = 0;
  for (const option_row& row : rows) {
    if (!long_name(row).starts_with(written)) continue;
    why += begun++ ? ", " : " ";
    why += long_name(row);
  }
  return begun > 1 ? why : std::string("unknown option; ") + program + " --help lists the options";
}

// The refusal of what getopt_long could not take (code '?' or ':'; optopt
// the letter, the option's code, or 0 for a long name that is none; arg
// the argument it stopped at), in the program's words.
std::string refusal(int code, const char* arg, std::span<const option_row> rows, const char* program) {
  const std::string written_arg = arg ? arg : "";
  const std::string written = written_arg.substr(0, written_arg.find('='));
  const int row = row_of(optopt, rows);
  if (code == ':' && optopt < first_row) return std::string("-") + char(optopt) + ": needs a value";
  if (code == ':') return written + ": needs a value (" + long_name(rows[size_t(row)]) + "=VALUE)";
  if (optopt > 0 && optopt < first_row) return std::string("-") + char(optopt) + ": unknown option; " + program +
                                               " --help lists the options";
  if (row >= 0) return written_arg + ": " + long_name(rows[size_t(row)]) + " takes no value";
  return written + ": " + unknown_or_ambiguous(written, rows, program);
}

// The refusal of an option of a group another of which came before it,
// or none.
std::string excluded(const given_option& given, const std::vector<given_option>& before,
                     std::span<const option_row> rows) {
  const option_group* group = rows[size_t(given.row)].group;
  if (!group) return "";
  for (const given_option& other : before)
    if (other.row != given.row && rows[size_t(other.row)].group == group)
      return given.written + ": does not go with " + other.written + group->why;
  return "";
}

// The option as the help shows it: "--emulate=DIR".
std::string with_value_name(const option_row& row) {
  return long_name(row) + (row.value == takes::value ? std::string("=") + row.value_name : "");
}

// The refusal of the first option given without the one it needs, or none.
std::string unmet_need(const std::vector<given_option>& given, std::span<const option_row> rows) {
  for (const given_option& g : given) {
    const option_need* need = rows[size_t(g.row)].needs;
    if (!need) continue;
    const auto needed = std::find_if(rows.begin(), rows.end(),
                                     [&](const option_row& r) { return std::string(r.name) == need->option; });
    const option_group* rivals = needed->group;
    const given_option* met = nullptr;
    const given_option* rival = nullptr;
    for (const given_option& other : given) {
      const option_row& r = rows[size_t(other.row)];
      if (&r == &*needed) met = &other;
      else if (rivals && r.group == rivals && !rival) rival = &other;
    }
    if (met) continue;
    const std::string it = need->what ? std::string(need->what) + "; it " : "";
    return g.written + ": " + it +
           (rival ? "does not go with " + rival->written : (need->what ? "needs " : "goes with ") + with_value_name(*needed));
  }
  return "";
}

}  // namespace

bool read_options(int argc, char** argv, std::span<const option_row> rows, const char* program,
                  const std::function<bool(const given_option&, std::string& why)>& take,
                  std::vector<int>& arguments, std::string& error) {
  std::vector<option> table;
  std::string letters = ":";  // a missing value is told apart from an unknown letter
  for (size_t k = 0; k < rows.size(); ++k) {
    const int has = rows[k].value == takes::nothing ? no_argument
                    : rows[k].value == takes::value ? required_argument
                                                    : optional_argument;
    table.push_back({rows[k].name, has, nullptr, first_row + int(k)});
    if (rows[k].letter) letters += std::string(1, rows[k].letter) + (has == required_argument ? ":" : "");
  }
  table.push_back({nullptr, 0, nullptr, 0});
  // getopt_long puts the arguments after the options in a copy of argv;
  // each is then found again by its place in argv.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  opterr = 0;  // the refusals are the program's own
  optind = 0;  // from the start, POSIXLY_CORRECT looked at anew
  std::vector<given_option> taken;
  for (;;) {
    const int code = getopt_long(argc, args.data(), letters.c_str(), table.data(), nullptr);
    if (code == -1) break;
    const int row = code == '?' || code == ':' ? -1 : row_of(code, rows);
    if (row < 0) {
      error = refusal(code, args[size_t(optind - 1)], rows, program);
      return false;
    }
    given_option given{row, optarg != nullptr, optarg ? optarg : "", ""};
    const bool by_letter = code < first_row;
    given.written = by_letter ? std::string("-") + char(code)
                              : long_name(rows[size_t(row)]) + (given.has_value ? "=" + given.value : "");
    error = excluded(given, taken, rows);
    if (!error.empty()) return false;
    std::string why;
    if (!take(given, why)) {
      error = given.written + ": " + why;
      return false;
    }
    taken.push_back(std::move(given));
  }
  error = unmet_need(taken, rows);
  if (!error.empty()) return false;
  for (int i = optind; i < argc; ++i) arguments.push_back(int(std::find(argv, argv + argc, args[size_t(i)]) - argv));
  return true;
}

bool whole_number(const std::string& text, long long low, long long high, long long& value, std::string& why) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  bool all_digits = *digits != 0;
  for (const char* p = digits; *p; ++p)
    all_digits = all_digits && (hex ? std::isxdigit((unsigned char)*p) : std::isdigit((unsigned char)*p));
  if (!all_digits) return why = "not a whole number (decimal, or hexadecimal after 0x)", false;
  errno = 0;
  value = std::strtoll(digits, nullptr, hex ? 16 : 10);
  if (errno != 0 || value < low || value > high)
    return why = "out of range: " + std::to_string(low) + " to " + std::to_string(high), false;
  return true;
}

std::string option_lines(std::span<const option_row> rows) {
  constexpr size_t help_column = 27;
  std::string lines;
  for (const option_row& row : rows) {
    std::string left = "  ";
    if (row.letter) left += std::string("-") + row.letter + ", ";
    left += long_name(row);
    if (row.value == takes::value) left += std::string("=") + row.value_name;
    if (row.value == takes::maybe_value) left += std::string("[=") + row.value_name + "]";
    if (left.size() >= help_column) {  // too long for its help beside it: the help below
      lines += left + "\n";
      left.clear();
    }
    lines += left + std::string(help_column - left.size(), ' ') + row.help + "\n";
  }
  return lines;
}

}  // namespace nelvo::text
