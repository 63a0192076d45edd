#include "console/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nelvo {

const char usage_text[] =
    "usage: nelvo [HOST-OPTION...] [--] [PORT [COMMAND]]\n"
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
    "  --drive=X:DIR                        drive letter X names directory DIR\n"
    "  --wait=SECONDS                       give up when no unit answers in that time\n"
    "  --verbose                            a line a file on standard error\n"
    "  --quiet                              no spinner and no dots\n"
    "  -h, --help; -V, --version\n"
    "  Options may come anywhere before --, as --opt=VALUE or --opt VALUE.\n";

namespace {

enum class takes { nothing, value };

struct option_name {
  const char* name;
  takes what;
};

const option_name options_known[] = {
    {"--direct", takes::nothing},        {"--ppdev", takes::nothing},
    {"--emulate", takes::value},         {"--ports", takes::value},
    {"--unit", takes::value},            {"--unit-at", takes::value},
    {"--unit-latency", takes::value},    {"--unit-byte-latency", takes::value},
    {"--unit-stall", takes::value},      {"--unit-reply", takes::value},
    {"--unit-hook", takes::value},       {"--io-delay", takes::value},
    {"--trace", takes::value},           {"--drive", takes::value},
    {"--wait", takes::value},            {"--verbose", takes::nothing},
    {"--quiet", takes::nothing},
    {"--upload", takes::value},          {"--download", takes::value},
    {"--help", takes::nothing},          {"--version", takes::nothing},
};

// The option a name stands for: itself, or the one option it is a prefix
// of. why is set when it stands for none.
const option_name* known(const std::string& name, std::string& why) {
  std::vector<const option_name*> prefixed;
  for (const option_name& o : options_known) {
    if (name == o.name) return &o;
    if (name.size() > 2 && std::strncmp(o.name, name.c_str(), name.size()) == 0) prefixed.push_back(&o);
  }
  if (prefixed.size() == 1) return prefixed[0];
  why = prefixed.empty() ? "unknown option; nelvo --help lists the options" : "ambiguous, it begins";
  for (const option_name* o : prefixed) why += std::string(o == prefixed[0] ? " " : ", ") + o->name;
  return nullptr;
}

// A whole number in decimal, or in hexadecimal after 0x, from low to high.
bool number(const std::string& text, long long low, long long high, long long& value, std::string& why) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  bool all_digits = *digits != 0;
  for (const char* p = digits; *p; ++p)
    all_digits = all_digits && (hex ? std::isxdigit((unsigned char)*p) : std::isdigit((unsigned char)*p));
  if (!all_digits) {
    why = "not a whole number (decimal, or hexadecimal after 0x)";
    return false;
  }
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
  bool digits_only = !text.empty() && text != "." && text.find('.', dot + 1) == std::string::npos;
  for (char c : text) digits_only = digits_only && (std::isdigit((unsigned char)c) || c == '.');
  if (!digits_only) {
    why = "not a number of seconds (such as 5 or 1.5)";
    return false;
  }
  value = std::strtod(text.c_str(), nullptr);
  if (!(value > 0) || value > 1e9) {
    why = value > 1e9 ? "more than 1000000000 seconds"
                      : "the wait must be longer than 0 seconds; leave --wait out to wait without end";
    return false;
  }
  return true;
}

bool port_words(const std::string& text, std::array<uint16_t, 4>& words, std::string& why) {
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    size_t comma = text.find(',', at);
    if ((k < 3) != (comma != std::string::npos)) {
      why = "four port words are needed, W1,W2,W3,W4 (0 where there is no port)";
      return false;
    }
    long long value;
    if (!number(text.substr(at, comma - at), 0, 0xFFFF, value, why)) {
      why = "port word " + std::to_string(k + 1) + ": " + why;
      return false;
    }
    words[k] = uint16_t(value);
    at = comma + 1;
  }
  return true;
}

bool needs_text(const std::string& value, const char* what, std::string& why) {
  if (value.empty()) why = std::string("needs ") + what;
  return !value.empty();
}

// Takes one option's value into o; false with why.
bool take(host_options& o, const std::string& name, const std::string& value, std::string& why) {
  long long n = 0;
  if (name == "--direct") o.use = backend::direct;
  else if (name == "--ppdev") o.use = backend::ppdev;
  else if (name == "--help") o.help = true;
  else if (name == "--version") o.version = true;
  else if (name == "--verbose") o.verbose = true;
  else if (name == "--quiet") o.quiet = true;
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
    if (!number(value, 0, 1000000000, n, why)) return false;
    o.io_delay = long(n);
  } else if (name == "--wait") {
    return seconds(value, o.wait, why);
  } else if (name == "--trace") {
    if (!needs_text(value, "a file", why)) return false;
    o.trace = value;
  } else if (name == "--drive") {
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

const char* backend_option(backend use) {
  switch (use) {
    case backend::direct: return "--direct";
    case backend::ppdev: return "--ppdev";
    case backend::emulate: return "--emulate";
    default: return "";
  }
}

bool emulation_only(const std::string& name) { return name.rfind("--unit", 0) == 0 || name == "--io-delay"; }

// The option as the user wrote it, for a message.
std::string as_written(const std::string& name, const std::string& value, bool has_value) {
  return has_value ? name + "=" + value : name;
}

// What the options say together: one way to reach the port, the options of
// the emulated unit with it alone, no command word beside --upload or
// --download.
bool consistent(const host_options& o, const std::string& emulation_option, size_t arguments,
                std::string& error) {
  if (!emulation_option.empty() && o.use != backend::emulate) {
    error = emulation_option + ": an option of the emulated unit; it " +
            (o.use == backend::automatic ? std::string("needs --emulate=DIR")
                                         : std::string("does not go with ") + backend_option(o.use));
    return false;
  }
  if (o.ports_given && o.use == backend::ppdev) {
    error = "--ports: does not go with --ppdev, which takes the kernel's table; use --direct";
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

bool looks_like_option(const char* arg) {
  return arg[0] == '-' && (arg[1] == '-' ? arg[2] != 0 : std::isalpha((unsigned char)arg[1]));
}

bool parse_host_options(int argc, char** argv, host_options& options, std::vector<int>& arguments,
                        std::string& error) {
  const bool in_order = std::getenv("POSIXLY_CORRECT") != nullptr;
  std::string emulation_option;  // the first one given
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (options_end || !looks_like_option(argv[i])) {
      arguments.push_back(i);
      options_end = options_end || in_order;
      continue;
    }
    // -h and -V, the short forms.
    if (arg == "-h" || arg == "-V") arg = arg == "-h" ? "--help" : "--version";
    size_t equals = arg.find('=');
    bool has_value = equals != std::string::npos;
    std::string written = arg.substr(0, equals), value = has_value ? arg.substr(equals + 1) : "";
    std::string why;
    const option_name* o = arg[1] == '-' ? known(written, why) : nullptr;
    if (!o) {
      error = arg[1] == '-' ? written + ": " + why : arg + ": unknown option; nelvo --help lists the options";
      return false;
    }
    std::string name = o->name;
    if (o->what == takes::nothing && has_value) {
      error = as_written(written, value, true) + ": " + name + " takes no value";
      return false;
    }
    if (o->what == takes::value && !has_value) {
      if (i + 1 == argc) {
        error = written + ": needs a value (" + name + "=VALUE)";
        return false;
      }
      value = argv[++i];
      has_value = true;
    }
    backend before = options.use;
    if (!take(options, name, value, why)) {
      error = as_written(name, value, o->what == takes::value) + ": " + why;
      return false;
    }
    if (before != backend::automatic && options.use != before) {
      error = std::string(backend_option(options.use)) + ": does not go with " + backend_option(before) +
              "; give one way to reach the port";
      return false;
    }
    if (emulation_option.empty() && emulation_only(name)) emulation_option = as_written(name, value, true);
  }
  return consistent(options, emulation_option, arguments.size(), error);
}

}  // namespace nelvo
