#include "console/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nelvo {

const char usage_text[] =
    "usage: nelvo [HOST-OPTION...] [--] [PORT [COMMAND]]\n"
    "  COMMAND: FILE uploads FILE; /PATH downloads into the directory of PATH\n"
    "  --direct | --ppdev | --emulate=DIR   how the printer port is reached\n"
    "  --ports=W1,W2,W3,W4                  the port table of direct I/O or the emulated cable\n"
    "  --unit=old|new|none --unit-at=ADDR --unit-latency=R --unit-byte-latency=B\n"
    "  --unit-stall=N --unit-reply=FILE --io-delay=NS\n"
    "                                       the emulated cable and unit\n"
    "  --trace=FILE                         record every register access\n"
    "  --drive=X:DIR                        drive letter X names directory DIR\n"
    "  --wait=SECONDS                       give up when no unit answers in that time\n"
    "  --verbose                            a line a file on standard error\n"
    "  -h, --help; -V, --version\n";

namespace {

// A number in decimal, or in hexadecimal after 0x.
bool number(const std::string& text, long long low, long long high, long long& value) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  if (*digits == 0 || !std::isxdigit((unsigned char)*digits)) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(digits, &end, hex ? 16 : 10);
  return errno == 0 && *end == 0 && value >= low && value <= high;
}

bool port_words(const std::string& text, std::array<uint16_t, 4>& words) {
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    size_t comma = text.find(',', at);
    if ((k < 3) != (comma != std::string::npos)) return false;
    long long value;
    if (!number(text.substr(at, comma - at), 0, 0xFFFF, value)) return false;
    words[k] = uint16_t(value);
    at = comma + 1;
  }
  return true;
}

bool take(host_options& o, const std::string& name, const std::string& value, bool has_value) {
  long long n;
  if (!has_value) {
    if (name == "--direct") o.use = backend::direct;
    else if (name == "--ppdev") o.use = backend::ppdev;
    else if (name == "--help" || name == "-h") o.help = true;
    else if (name == "--version" || name == "-V") o.version = true;
    else if (name == "--verbose") o.verbose = true;
    else return false;
    return true;
  }
  if (name == "--emulate" && !value.empty()) {
    o.use = backend::emulate;
    o.emulate_dir = value;
  } else if (name == "--ports") {
    o.ports_given = true;
    return port_words(value, o.ports);
  } else if (name == "--unit") {
    if (value == "old") o.unit.mode = unit_mode::old_mode;
    else if (value == "new") o.unit.mode = unit_mode::new_mode;
    else if (value == "none") o.unit.mode = unit_mode::none;
    else return false;
  } else if (name == "--unit-at" && number(value, 1, 0xFFFF, n)) {
    o.unit_at = long(n);
  } else if (name == "--unit-latency" && number(value, 0, 1L << 40, n)) {
    o.unit.latency = long(n);
  } else if (name == "--unit-byte-latency" && number(value, 0, 1L << 40, n)) {
    o.unit.byte_latency = long(n);
  } else if (name == "--unit-stall" && number(value, 0, 1LL << 62, n)) {
    o.unit.stall = n;
  } else if (name == "--unit-reply" && !value.empty()) {
    o.unit_reply = value;
  } else if (name == "--io-delay" && number(value, 0, 1000000000, n)) {
    o.io_delay = long(n);
  } else if (name == "--wait" && number(value, 1, 1000000000, n)) {
    o.wait = long(n);
  } else if (name == "--trace" && !value.empty()) {
    o.trace = value;
  } else if (name == "--drive" && value.size() >= 3 && value[1] == ':' &&
             std::isalpha((unsigned char)value[0])) {
    o.drives.emplace_back(value[0], value.substr(2));
  } else {
    return false;
  }
  return true;
}

bool emulation_only(const std::string& name) {
  return name.rfind("--unit", 0) == 0 || name == "--io-delay";
}

const char* backend_option(backend use) {
  switch (use) {
    case backend::direct: return "--direct";
    case backend::ppdev: return "--ppdev";
    case backend::emulate: return "--emulate";
    default: return "";
  }
}

}  // namespace

bool parse_host_options(int argc, char** argv, host_options& options, int& first_argument,
                        std::string& error) {
  std::string emulation_option;  // the first one given
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    bool short_option = arg == "-h" || arg == "-V";
    if (arg.rfind("--", 0) != 0 && !short_option) break;
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    backend before = options.use;
    if (!take(options, name, value, equals != std::string::npos)) {
      error = "unknown or malformed host option " + arg;
      return false;
    }
    if (before != backend::automatic && options.use != before) {
      error = std::string(backend_option(before)) + " and " + backend_option(options.use) +
              " do not go together; give one way to reach the port";
      return false;
    }
    if (emulation_option.empty() && emulation_only(name)) emulation_option = name;
  }
  if (!emulation_option.empty() && options.use != backend::emulate) {
    error = options.use == backend::automatic
                ? "the options of the emulated unit need --emulate=DIR"
                : emulation_option + " is an option of the emulated unit; it does not go with " +
                      backend_option(options.use);
    return false;
  }
  if (options.ports_given && options.use == backend::ppdev) {
    error = "--ports does not go with --ppdev, which takes the kernel's table; use --direct";
    return false;
  }
  first_argument = i;
  return true;
}

}  // namespace nelvo
