/*
 * Turns the command line into a host_options and the indexes of the program's own arguments. One
 * table of names builds the array for getopt_long; the parse loop maps each result back to its
 * full "--NAME", and take() checks the value and stores it. Conflicts between options wait for
 * consistent() after the loop, so that their order does not matter, except for two ways to reach
 * the port, which the loop refuses at once. The first failure ends the parse with its cause,
 * leaving the options partly filled. The parse uses getopt's global state, so two must not run at
 * the same time.
 */
#include "console/options.h"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace nelvo {

// Written by hand, apart from options_known: an option added to the table must be added here too.
const char usage_text[] =
    "usage: nelvo [HOST-OPTION...] [--] [PORT [COMMAND]]\n"
    "       nelvo [HOST-OPTION...] --check | --lines [--] [PORT]\n"
    "       nelvo [HOST-OPTION...] --upload=FILE | --download=DIR/NAME [--] [PORT]\n"
    "  PORT: the port's number in the listing nelvo prints first (1 to 4), not its address\n"
    "  COMMAND: FILE uploads FILE; /PATH downloads into the directory of PATH (a word\n"
    "           that begins with / is always a download: scripts use --upload)\n"
    "  --upload=FILE                        upload FILE, a Linux path; its name must be 8.3\n"
    "                                       (--upload and --download may come again: done in order)\n"
    "  --download=DIR/NAME                  download what the unit offers for NAME (8.3,\n"
    "                                       ? and * allowed) into the Linux directory DIR\n"
    "  --direct | --ppdev | --emulate=DIR   how the printer port is reached\n"
    "  --ports=W1,W2,W3,W4                  the port table of direct I/O or the emulated cable\n"
    "  --unit=old|new|none --unit-at=ADDR --unit-latency=R --unit-byte-latency=B\n"
    "  --unit-stall=N --unit-reply=FILE --unit-hook=CMD --io-delay=NS\n"
    "                                       the emulated cable and unit\n"
    "  --trace=FILE                         record every register access (-: standard error)\n"
    "  --trace-time                         and after each line, the time at its end\n"
    "  --drive=X:DIR                        drive letter X names directory DIR\n"
    "  --wait=SECONDS                       give up when no unit answers in that time\n"
    "  --verbose                            a line a file on standard error\n"
    "  --quiet                              no spinner and no dots\n"
    "  --check [PORT]                       check port, card, cable and unit; moves no file\n"
    "  --lines [PORT]                       the port's 17 lines, live, on a terminal\n"
    "  --cable-stuck=LINE=0|1               the emulated cable holds LINE low or high\n"
    "  -h, --help; -V, --version\n"
    "  Options may come anywhere before --, as --opt=VALUE or --opt VALUE.\n";

namespace {

// Every host option by its name, and whether it takes a value. -h and -V
// are --help and --version.
struct option_name {
  const char* name;
  bool takes_value;
};
// The order is free, since a place in the table is only carried through getopt_long and back to
// the name. A new name also needs its branch in take(), which otherwise accepts it and stores
// nothing.
constexpr option_name options_known[] = {
    {"direct", false},      {"ppdev", false},        {"emulate", true},      {"ports", true},
    {"unit", true},         {"unit-at", true},       {"unit-latency", true}, {"unit-byte-latency", true},
    {"unit-stall", true},   {"unit-reply", true},    {"unit-hook", true},    {"io-delay", true},
    {"trace", true},        {"drive", true},         {"wait", true},         {"verbose", false},
    {"quiet", false},       {"upload", true},        {"download", true},     {"help", false},
    {"version", false},     {"cable-stuck", true},   {"check", false},       {"lines", false},
    {"trace-time", false},
};
constexpr int option_count = int(std::size(options_known));

// The same for getopt_long, which returns first_option and the place in
// the table for each option it finds.
constexpr int first_option = 256;
// With a null flag field getopt_long returns the last field. Those values start at 256, above the
// letters, so that 'h' and 'V' cannot be taken for a long option: "ppdev", at place 1, comes back
// as 257.
const std::array<option, option_count + 1> long_options = [] {
  // The one entry beyond the names stays all zero, the end mark that getopt_long looks for.
  std::array<option, option_count + 1> table{};
  for (int k = 0; k < option_count; ++k)
    table[size_t(k)] = {options_known[k].name, options_known[k].takes_value ? required_argument : no_argument,
                        nullptr, first_option + k};
  return table;
}();

// The option getopt_long returned as c, as "--NAME"; "" for none.
std::string name_of(int c) {
  if (c == 'h') return "--help";
  if (c == 'V') return "--version";
  // Letters and an optopt of 0 fall below first_option and give "", which refusal() relies on to
  // tell a known long option from none.
  if (c < first_option || c >= first_option + option_count) return "";
  return std::string("--") + options_known[c - first_option].name;
}

// Why a long option that getopt_long refused stands for no option: the
// names that it begins, when more than one, or none.
std::string unknown_or_ambiguous(const std::string& written) {
  std::string why = "ambiguous, it begins";
  int begun = 0;
  for (const option_name& o : options_known) {
    const std::string name = std::string("--") + o.name;
    // begun is 0 only at the first match, which so gets a space and the later ones a comma: "--tr"
    // gives "ambiguous, it begins --trace, --trace-time".
    if (name.starts_with(written)) why += (begun++ ? ", " : " ") + name;
  }
  return begun > 1 ? why : "unknown option; nelvo --help lists the options";
}

// A whole number in decimal, or in hexadecimal after 0x, from low to high.
bool number(const std::string& text, long long low, long long high, long long& value, std::string& why) {
  // "0x" alone is too short to count as hexadecimal; it is read as decimal and refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  // Starts false for an empty text. The check of each character comes before strtoll because
  // strtoll would take leading spaces and a sign: "-1" is refused here, as no whole number.
  bool all_digits = *digits != 0;
  for (const char* p = digits; *p; ++p)
    all_digits = all_digits && (hex ? std::isxdigit((unsigned char)*p) : std::isdigit((unsigned char)*p));
  if (!all_digits) {
    why = "not a whole number (decimal, or hexadecimal after 0x)";
    return false;
  }
  // strtoll tells an overflow through errno and does not clear it on success, so an old error
  // would otherwise refuse a good number. The base is given outright, so "010" is ten.
  errno = 0;
  value = std::strtoll(digits, nullptr, hex ? 16 : 10);
  if (errno != 0 || value < low || value > high) {
    why = "out of range: " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  return true;
}

// Seconds: decimal digits with an optional fraction, more than 0.
bool seconds(const std::string& text, double& value, std::string& why) {
  size_t dot = text.find('.');
  // Without a dot, dot + 1 wraps round to 0 and the second search again finds none. "1.2.3" is
  // refused at its second dot, while "5." and ".5" pass.
  bool digits_only = !text.empty() && text != "." && text.find('.', dot + 1) == std::string::npos;
  // Keeps out what strtod would also accept: signs, exponents, "inf" and "nan".
  for (char c : text) digits_only = digits_only && (std::isdigit((unsigned char)c) || c == '.');
  if (!digits_only) {
    why = "not a number of seconds (such as 5 or 1.5)";
    return false;
  }
  value = std::strtod(text.c_str(), nullptr);
  // Zero is refused because a wait of 0 in host_options means waiting without end.
  if (!(value > 0) || value > 1e9) {
    why = value > 1e9 ? "more than 1000000000 seconds"
                      : "the wait must be longer than 0 seconds; leave --wait out to wait without end";
    return false;
  }
  return true;
}

// Reads exactly four words. Those before a bad one are already stored when it fails, so the caller
// must drop the table on false.
bool port_words(const std::string& text, std::array<uint16_t, 4>& words, std::string& why) {
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    size_t comma = text.find(',', at);
    // A comma must follow each of the first three words and none the fourth, so both three words
    // and five fail here.
    if ((k < 3) != (comma != std::string::npos)) {
      why = "four port words are needed, W1,W2,W3,W4 (0 where there is no port)";
      return false;
    }
    long long value;
    // For "0x378,0,0,0" the first comma is at 5, giving "0x378", and the next word starts at 6. At
    // the last word comma is npos, and the oversized length makes substr take the rest.
    if (!number(text.substr(at, comma - at), 0, 0xFFFF, value, why)) {
      why = "port word " + std::to_string(k + 1) + ": " + why;
      return false;
    }
    words[k] = uint16_t(value);
    at = comma + 1;
  }
  return true;
}

// LINE=0 or LINE=1: a line of the connector by its name (in any case),
// held low or high.
bool stuck_line(const std::string& text, stuck_lines& stuck, std::string& why) {
  const size_t equals = text.find('=');
  // Without "=" the whole text is the name and the level is empty, so a known line is told of the
  // missing level and an unknown one gets the list of names.
  const std::string name = text.substr(0, equals), level = equals == std::string::npos ? "" : text.substr(equals + 1);
  for (const lines::line& l : lines::all) {
    if (strcasecmp(l.name, name.c_str()) != 0) continue;
    if (level != "0" && level != "1") return why = "must be LINE=0 or LINE=1, the level it is held at", false;
    stuck.hold(l, level == "1");
    return true;
  }
  why = "must be LINE=0|1, LINE a line of the connector: nStrobe, D0 to D7, nAutoFd, nInit, nSelectIn, nAck, "
        "Busy, PE, Select or nError";
  return false;
}

// Refuses the empty value that "--emulate=" or an empty shell variable gives; why is left alone
// when there is text.
bool needs_text(const std::string& value, const char* what, std::string& why) {
  if (value.empty()) why = std::string("needs ") + what;
  return !value.empty();
}

// Takes one option's value into o; false with why.
bool take(host_options& o, const std::string& name, const std::string& value, std::string& why) {
  // For an option given twice the last value stands, but --drive and the operations add to their
  // lists. A bad value may leave o changed, which is harmless only while the caller stops on
  // false.
  long long n = 0;
  if (name == "--direct") o.use = backend::direct;
  else if (name == "--ppdev") o.use = backend::ppdev;
  else if (name == "--help") o.help = true;
  else if (name == "--version") o.version = true;
  else if (name == "--verbose") o.verbose = true;
  else if (name == "--quiet") o.quiet = true;
  else if (name == "--check") o.check = true;
  else if (name == "--trace-time") o.trace_time = true;
  else if (name == "--lines") o.lines = true;
  else if (name == "--cable-stuck") return stuck_line(value, o.cable_stuck, why);
  else if (name == "--emulate") {
    if (!needs_text(value, "a directory, the unit's storage", why)) return false;
    o.use = backend::emulate;
    o.emulate_dir = value;
  } else if (name == "--ports") {
    o.ports_given = true;
    return port_words(value, o.ports, why);
  } else if (name == "--unit") {
    if (value == "old") o.unit.mode = unit_mode::old_mode;
    else if (value == "new") o.unit.mode = unit_mode::new_mode;
    else if (value == "none") o.unit.mode = unit_mode::none;
    else return why = "must be old, new or none", false;
  } else if (name == "--unit-at") {
    // Starts at 1, as 0 marks an absent port in the table. When the option is not given, unit_at
    // stays -1 and the unit sits at the first port word.
    if (!number(value, 1, 0xFFFF, n, why)) return false;
    o.unit_at = long(n);
  } else if (name == "--unit-latency" || name == "--unit-byte-latency") {
    if (!number(value, 0, 1LL << 40, n, why)) return false;
    (name == "--unit-latency" ? o.unit.latency : o.unit.byte_latency) = long(n);
  } else if (name == "--unit-stall") {
    if (!number(value, 0, 1LL << 62, n, why)) return false;
    o.unit.stall = n;
  } else if (name == "--unit-reply") {
    if (!needs_text(value, "a file", why)) return false;
    o.unit_reply = value;
  } else if (name == "--unit-hook") {
    if (!needs_text(value, "a command", why)) return false;
    o.unit_hook = value;
  } else if (name == "--io-delay") {
    // 0 is allowed and the same as leaving the option out: open_emulated puts in the timed cable
    // only for a delay above 0.
    if (!number(value, 0, 1000000000, n, why)) return false;
    o.io_delay = long(n);
  } else if (name == "--wait") {
    return seconds(value, o.wait, why);
  } else if (name == "--trace") {
    // An empty name must not get through, since open_port takes an empty trace as no trace wanted.
    if (!needs_text(value, "a file", why)) return false;
    o.trace = value;
  } else if (name == "--drive") {
    // Three characters are the least: letter, colon and one of the directory. The size is tested
    // first, so that the indexes after it exist. "c:/tmp" gives 'c' and "/tmp".
    if (value.size() < 3 || value[1] != ':' || !std::isalpha((unsigned char)value[0]))
      return why = "must be X:DIR, a drive letter, a colon and a directory", false;
    o.drives.emplace_back(value[0], value.substr(2));
  } else if (name == "--upload") {
    if (!needs_text(value, "a file", why)) return false;
    o.operations.push_back({true, value});
  } else if (name == "--download") {
    if (!needs_text(value, "DIR/NAME, a directory and the name to ask the unit for", why)) return false;
    o.operations.push_back({false, value});
  }
  return true;
}

// Gives "" for automatic; both callers deal with that case before they ask.
const char* backend_option(backend use) {
  switch (use) {
    case backend::direct: return "--direct";
    case backend::ppdev: return "--ppdev";
    case backend::emulate: return "--emulate";
    default: return "";
  }
}

bool emulation_only(const std::string& name) {
  // rfind from place 0 tests the beginning only, so --unit and every --unit-... name count.
  // --ports does not, as direct I/O takes it too.
  return name.rfind("--unit", 0) == 0 || name == "--io-delay" || name == "--cable-stuck";
}

// The option as the user wrote it, for a message.
std::string as_written(const std::string& name, const std::string& value, bool has_value) {
  return has_value ? name + "=" + value : name;
}

// What the options say together: one way to reach the port, the options of
// the emulated unit with it alone, no command word beside --upload or
// --download.
bool consistent(const host_options& o, const std::string& emulation_option, size_t arguments,
                std::string& error) {
  // The option is judged only now because --unit=old may stand before --emulate=DIR.
  if (!emulation_option.empty() && o.use != backend::emulate) {
    error = emulation_option + ": an option of the emulated unit; it " +
            (o.use == backend::automatic ? std::string("needs --emulate=DIR")
                                         : std::string("does not go with ") + backend_option(o.use));
    return false;
  }
  // The automatic choice passes: with --ports it tries direct I/O alone.
  if (o.ports_given && o.use == backend::ppdev) {
    error = "--ports: does not go with --ppdev, which takes the kernel's table; use --direct";
    return false;
  }
  if (o.trace_time && o.trace.empty()) {
    error = "--trace-time: adds the time to the trace's lines; it needs --trace=FILE";
    return false;
  }
  // One argument is allowed, the port's number. When --check and --lines are both given, the
  // message names --check.
  if ((o.check || o.lines) && (!o.operations.empty() || arguments > 1 || (o.check && o.lines))) {
    error = std::string(o.check ? "--check" : "--lines") +
            ": takes one argument at most, the port's number, and goes with no operation";
    return false;
  }
  if (!o.operations.empty() && arguments > 1) {
    error = std::string(o.operations[0].upload ? "--upload" : "--download") +
            ": takes one argument at most, the port's number; the command is the option's";
    return false;
  }
  return true;
}

}  // namespace

// "-" alone is an ordinary word. An empty argument fails at the first test, so arg[1] is not read
// beyond its end.
bool looks_like_option(const char* arg) { return arg[0] == '-' && arg[1] != 0; }

namespace {

// The refusal of what getopt_long could not take (c '?' or ':'; optopt
// the letter, the option, or 0 for a long name that is none; arg the
// argument of a long name), in the project's words.
std::string refusal(int c, const char* arg) {
  const std::string written_arg = arg ? arg : "";
  const std::string written = written_arg.substr(0, written_arg.find('='));
  const std::string name = name_of(optopt);
  // The word appears as typed and the option in full: "--wa" as the last word gives "--wa: needs a
  // value (--wait=VALUE)".
  if (c == ':') return written + ": needs a value (" + name + "=VALUE)";
  if (optopt > 0 && optopt < first_option)  // a letter
    return std::string("-") + char(optopt) + ": unknown option; nelvo --help lists the options";
  // A known option in optopt here means a value given to one that takes none, such as "--quiet=1".
  if (!name.empty()) return written_arg + ": " + name + " takes no value";
  return written + ": " + unknown_or_ambiguous(written);
}

}  // namespace

bool parse_host_options(int argc, char** argv, host_options& options, std::vector<int>& arguments,
                        std::string& error) {
  // getopt_long puts the arguments after the options in a copy of argv;
  // each is then found again by its place in argv.
  std::vector<char*> args(argv, argv + argc);
  // Ends the copy with a null pointer, as argv itself ends.
  args.push_back(nullptr);
  std::string emulation_option;  // the first one given
  opterr = 0;  // the refusals are the project's own
  optind = 0;  // from the start, POSIXLY_CORRECT looked at anew
  for (;;) {
    const int c = getopt_long(argc, args.data(), ":hV", long_options.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      // For a long option getopt_long has already stepped past the word, so the refused one is
      // just before optind. For a letter optind may not have moved yet, but refusal() then uses
      // optopt instead.
      error = refusal(c, args[optind - 1]);
      return false;
    }
    const std::string name = name_of(c);
    // Kept apart from the value, so that a message can tell "--trace=" from an option without a
    // value.
    const bool has_value = optarg != nullptr;
    const std::string value = has_value ? optarg : "";
    std::string why;
    backend before = options.use;
    if (!take(options, name, value, why)) {
      error = as_written(name, value, has_value) + ": " + why;
      return false;
    }
    // Repeating the same way passes, so --direct twice is accepted, while --direct --ppdev is
    // refused with both names.
    if (before != backend::automatic && options.use != before) {
      error = std::string(backend_option(options.use)) + ": does not go with " + backend_option(before) +
              "; give one way to reach the port";
      return false;
    }
    // Passes true because every option that emulation_only accepts takes a value.
    if (emulation_option.empty() && emulation_only(name)) emulation_option = as_written(name, value, true);
  }
  // Compares pointers, not text, so two equal words keep their own indexes. For "nelvo a --quiet
  // b" the copy becomes nelvo, --quiet, a, b with optind 2, and the indexes given are 1 and 3.
  for (int i = optind; i < argc; ++i) arguments.push_back(int(std::find(argv, argv + argc, args[size_t(i)]) - argv));
  // Also applies beside --help and --version, so a conflict is refused even then.
  return consistent(options, emulation_option, arguments.size(), error);
}

}  // namespace nelvo
