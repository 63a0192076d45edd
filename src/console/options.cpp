/*
 * Turns the command line into a host_options by way of one table, whose rows pair an option's
 * description with the function that checks and stores its value. The text library walks the
 * arguments and hands each option it finds to a callback, which looks up the row and runs its
 * setter. A setter returns false with the cause in why, and may by then have changed some fields,
 * so the options are of use only after the whole parse succeeds. Rules that span several options
 * are checked last, when their order no longer matters. The help text is generated from the same
 * rows, so a new row is parsed and documented at once.
 */
#include "console/options.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/dosfs.h"
#include "text/option_table.h"

namespace nelvo {

namespace {

// --- The values, each checked for what it must be ---

// A number of one option into its field.
template <class field>
bool number_into(field& into, const std::string& text, long long low, long long high, std::string& why) {
  // The number is read and held to its limits as a long long, then narrowed. The caller's low and
  // high must therefore fit the field, as the cast would cut a larger value silently. On failure
  // the field keeps its old value.
  long long value = 0;
  if (!text::whole_number(text, low, high, value, why)) return false;
  into = field(value);
  return true;
}

// A row's setter of a count of the emulated unit's: 0 to high into member.
template <auto member, long long high>
bool unit_count(host_options& o, const std::string& v, std::string& why) {
  // The member and its limit are template arguments, not captures, so every use in the table is a
  // plain function that fits the take pointer.
  return number_into(o.unit.*member, v, 0, high, why);
}

// Seconds: decimal digits with an optional fraction, more than 0.
bool seconds(const std::string& text, double& value, std::string& why) {
  // Without a dot, dot is npos and dot + 1 wraps to 0, so the second search covers the whole text
  // and finds none, as wanted. "1.5" searches from index 2 and passes; "1.2.3" finds another dot
  // at 3 and is refused. "5." and ".5" pass, a lone "." does not.
  size_t dot = text.find('.');
  bool digits_only = !text.empty() && text != "." && text.find('.', dot + 1) == std::string::npos;
  // This keeps out what strtod would otherwise accept: signs, exponents, hexadecimal, "inf" and
  // "nan". The cast is needed because isdigit is undefined for a negative char.
  for (char c : text) digits_only = digits_only && (std::isdigit((unsigned char)c) || c == '.');
  if (!digits_only) {
    why = "not a number of seconds (such as 5 or 1.5)";
    return false;
  }
  value = std::strtod(text.c_str(), nullptr);
  // "0" and "0.0" pass the digit test and are refused here, as is a fraction so small that it
  // becomes 0. A run of digits too long for a double becomes infinity and falls under the upper
  // limit.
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
    // The first three words must have a comma after them and the fourth must not, so this one
    // comparison catches both too few and too many. "0x378,0,0" fails at k = 2, where no comma is
    // left; a fifth word fails at k = 3.
    if ((k < 3) != (comma != std::string::npos)) {
      why = "four port words are needed, W1,W2,W3,W4 (0 where there is no port)";
      return false;
    }
    long long value;
    // For the last word comma is npos, and the huge length that results makes substr take the rest
    // of the text. An empty word, as in "1,,0,0", reaches whole_number as an empty text.
    if (!text::whole_number(text.substr(at, comma - at), 0, 0xFFFF, value, why)) {
      why = "port word " + std::to_string(k + 1) + ": " + why;
      return false;
    }
    words[k] = uint16_t(value);
    // After the fourth word this wraps to 0, which does no harm as the loop ends there.
    at = comma + 1;
  }
  return true;
}

// A line of the connector by its name, in any case; none when no line has it.
const lines::line* line_named(const std::string& name) {
  // The pointer returned is to the element of lines::all itself, so two names for the same line
  // give equal pointers; crossed_lines relies on that.
  for (const lines::line& l : lines::all)
    if (strcasecmp(l.name, name.c_str()) == 0) return &l;
  return nullptr;
}

// Shown in the messages for an unknown name. It is written by hand and must follow any change to
// the names in lines::all.
const char line_names[] = "nStrobe, D0 to D7, nAutoFd, nInit, nSelectIn, nAck, Busy, PE, Select or nError";

// Why a line cannot take one more fault: it has one already.
bool one_fault(bool set, const lines::line& l, std::string& why) {
  // Takes the outcome of the attempt to set the fault and passes it through, adding the cause when
  // it failed, so callers can return the result directly.
  if (!set) why = std::string(l.name) + " is in a fault already: a line takes one at most";
  return set;
}

// LINE=0 or LINE=1: a line held low or high.
bool stuck_line(const std::string& text, cable_faults& faults, std::string& why) {
  // "Busy=1" splits into "Busy" and "1". Without an equals sign the name is the whole text and the
  // level is empty, which the level check refuses; the separate case is needed since npos + 1
  // would wrap to 0 and make the level the whole text too.
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals), level = equals == std::string::npos ? "" : text.substr(equals + 1);
  const lines::line* l = line_named(name);
  // The assignment binds tighter than the comma, so why is set first and false is what is
  // returned. The other setters use the same form.
  if (!l) return why = std::string("must be LINE=0|1, LINE a line of the connector: ") + line_names, false;
  if (level != "0" && level != "1") return why = "must be LINE=0 or LINE=1, the level it is held at", false;
  return one_fault(faults.hold(*l, level == "1"), *l, why);
}

// LINE: a broken wire.
bool open_line(const std::string& text, cable_faults& faults, std::string& why) {
  const lines::line* l = line_named(text);
  if (!l) return why = std::string("must be LINE, a line of the connector: ") + line_names, false;
  return one_fault(faults.open(*l), *l, why);
}

// LINE,LINE: two wires exchanged, of lines of one register driven from one
// end: two data lines, nStrobe and nInit, two of the unit's status lines,
// nAutoFd and nSelectIn.
bool crossed_lines(const std::string& text, cable_faults& faults, std::string& why) {
  const char allowed[] = "two lines of one register driven from one end: two data lines, nStrobe and nInit, two of "
                         "the unit's status lines (nAck, Busy, PE, Select, nError), or nAutoFd and nSelectIn";
  const size_t comma = text.find(',');
  const lines::line* a = line_named(text.substr(0, comma));
  // Without a comma a is looked up from the whole text and b is null, which the next check
  // refuses. With a second comma b's name would be "D1,D2", say, and match no line.
  const lines::line* b = comma == std::string::npos ? nullptr : line_named(text.substr(comma + 1));
  if (!a || !b) return why = std::string("must be LINE,LINE, each a line of the connector: ") + line_names, false;
  // Lines are compared and not the texts, so "d3,D3" is caught as well.
  if (a == b) return why = std::string("crosses ") + a->name + " with itself; name " + allowed, false;
  if (!lines::crossable(*a, *b))
    return why = std::string(a->name) + " and " + b->name + " cannot be crossed: name " + allowed, false;
  // The first line is examined before the crossing is tried, so that the message names the wire
  // that has the earlier fault. After this check a failed cross is put down to the second line.
  if (faults.of(*a).is != lines::fault_kind::none) return one_fault(false, *a, why);
  return one_fault(faults.cross(*a, *b), *b, why);
}

// The wording in what completes "needs ...", so it is passed as a noun with its article.
bool text_into(std::string& into, const std::string& value, const char* what, std::string& why) {
  if (value.empty()) return why = std::string("needs ") + what, false;
  into = value;
  return true;
}

// --- One row an option: its name, value, help, group, what it needs, and
// what it sets ---

using take = bool (*)(host_options&, const std::string& value, std::string& why);

// Description and setter sit in one element so that a single index serves both: the row number
// reported by the option reader also finds the function to call.
struct host_option {
  text::option_row row;
  take set;
};

using text::takes;

// Rows refer to these objects by address, and parse_host_options compares those addresses. A copy
// with the same text would not count as the same group or need.
const text::option_group one_way{"; give one way to reach the port"};
const text::option_group one_mode{": one of the two at a time"};
// The first text is the name of the option depended on, without dashes, and must match the name in
// that option's row.
const text::option_need emulated{"emulate", "an option of the emulated unit"};
const text::option_need traced{"trace", "adds the time to the trace's lines"};
const text::option_need checked{"check", "a part of the check"};

// NAME: the 8.3 name of the round trip's file (no wildcard), upper-cased.
bool round_trip_name(host_options& o, const std::string& v, std::string& why) {
  // The flag is set even when no name follows, in which case round_trip_name keeps the value it
  // had.
  o.round_trip = true;
  if (v.empty()) return true;
  char name[file_size], extension[ext_size];
  if (!dos_83_name(v.c_str(), false, name, extension, why)) return why = "NAME " + why, false;
  // Nothing is put between the two parts, so the dot has to come with the extension.
  o.round_trip_name = std::string(name) + extension;
  return true;
}

// The way to reach the port, or the mode of the run, that a row sets.
template <auto member, auto value>
bool set_to(host_options& o, const std::string&, std::string&) {
  o.*member = value;
  return true;
}

bool set_ports(host_options& o, const std::string& v, std::string& why) {
  // Set apart from the words because four zeros are a valid table: this flag is what tells
  // --ports=0,0,0,0 from no --ports.
  o.ports_given = true;
  return port_words(v, o.ports, why);
}

// A row gives the name, whether a value follows, its placeholder and its help, then optionally a
// one-letter form (0 for none), the group it excludes others in and the option it needs. The
// lambdas must capture nothing, or they would not convert to the take pointer. Setters of a plain
// flag return the assignment itself, which is true and so means success.
const host_option host_options_table[] = {
    {{"upload", takes::value, "FILE", "upload FILE, its name 8.3 (may come again)"},
     [](host_options& o, const std::string& v, std::string& why) {
       if (v.empty()) return why = "needs a file", false;
       // True marks an upload and false a download. Both kinds go into one list, which keeps the
       // order of the command line.
       o.operations.push_back({true, v});
       return true;
     }},
    {{"download", takes::value, "DIR/NAME", "what the unit offers for NAME (8.3, ?, *), into DIR"},
     [](host_options& o, const std::string& v, std::string& why) {
       if (v.empty()) return why = "needs DIR/NAME, a directory and the name to ask the unit for", false;
       o.operations.push_back({false, v});
       return true;
     }},
    {{"direct", takes::nothing, "", "the port by x86 port I/O (root)", 0, &one_way},
     set_to<&host_options::use, backend_kind::direct>},
    {{"ppdev", takes::nothing, "", "the port by /dev/parportN (group lp)", 0, &one_way},
     set_to<&host_options::use, backend_kind::ppdev>},
    {{"emulate", takes::value, "DIR", "an emulated cable and unit, files in DIR", 0, &one_way},
     [](host_options& o, const std::string& v, std::string& why) {
       o.use = backend_kind::emulate;
       return text_into(o.emulate_dir, v, "a directory, the unit's storage", why);
     }},
    {{"ports", takes::value, "W1,W2,W3,W4", "the port table (direct I/O, emulated)"}, set_ports},
    {{"unit", takes::value, "old|new|none", "the emulated unit's mode, or no unit", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) {
       if (v == "old") o.unit.mode = unit_mode::old_mode;
       else if (v == "new") o.unit.mode = unit_mode::new_mode;
       else if (v == "none") o.unit.mode = unit_mode::none;
       else return why = "must be old, new or none", false;
       return true;
     }},
    {{"unit-choices", takes::value, "default|other", "the choices left to the unit, one way or the other", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) {
       if (v != "default" && v != "other") return why = "must be default or other", false;
       o.unit.other_choices = v == "other";
       return true;
     }},
    {{"unit-at", takes::value, "ADDR", "the base address the emulated unit hangs on", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return number_into(o.unit_at, v, 1, 0xFFFF, why); }},
    {{"unit-latency", takes::value, "R", "its handshake answers show R reads late", 0, nullptr, &emulated},
     unit_count<&unit_options::latency, (1LL << 40)>},
    {{"unit-byte-latency", takes::value, "B", "its answers to bytes show B reads late", 0, nullptr, &emulated},
     unit_count<&unit_options::byte_latency, (1LL << 40)>},
    {{"unit-stall", takes::value, "N", "it answers N bytes of each exchange, then stops", 0, nullptr, &emulated},
     unit_count<&unit_options::stall, (1LL << 62)>},
    {{"unit-nibble-stall", takes::value, "K", "it sends K nibbles of each exchange, then stops", 0, nullptr, &emulated},
     unit_count<&unit_options::nibble_stall, (1LL << 62)>},
    {{"unit-reply", takes::value, "FILE", "it answers a download with FILE's bytes", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return text_into(o.unit_reply, v, "a file", why); }},
    {{"unit-hook", takes::value, "CMD", "it runs CMD at its events (for tests)", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return text_into(o.unit_hook, v, "a command", why); }},
    {{"cable-stuck", takes::value, "LINE=0|1", "the emulated cable holds LINE at a level", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return stuck_line(v, o.cable, why); }},
    {{"cable-open", takes::value, "LINE", "the emulated cable's wire of LINE is broken", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return open_line(v, o.cable, why); }},
    {{"cable-crossed", takes::value, "LINE,LINE", "the emulated cable has the two wires exchanged", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) { return crossed_lines(v, o.cable, why); }},
    {{"io-delay", takes::value, "NS", "each emulated access takes NS ns", 0, nullptr, &emulated},
     [](host_options& o, const std::string& v, std::string& why) {
       return number_into(o.io_delay, v, 0, 1000000000, why);
     }},
    {{"trace", takes::value, "FILE", "every register access (-: standard error)"},
     [](host_options& o, const std::string& v, std::string& why) { return text_into(o.trace, v, "a file", why); }},
    {{"trace-time", takes::nothing, "", "and after each line, the time at its end", 0, nullptr, &traced},
     [](host_options& o, const std::string&, std::string&) { return o.trace_time = true; }},
    {{"drive", takes::value, "X:DIR", "drive letter X names directory DIR"},
     [](host_options& o, const std::string& v, std::string& why) {
       // The length is tested first, so the letter and the colon can be read, and at least one
       // character is left for the directory: "C:" is refused and "C:x" passes.
       if (v.size() < 3 || v[1] != ':' || !std::isalpha((unsigned char)v[0]))
         return why = "must be X:DIR, a drive letter, a colon and a directory", false;
       // The letter is stored in the case it was typed, and a letter given twice adds a second
       // entry.
       o.drives.emplace_back(v[0], v.substr(2));
       return true;
     }},
    {{"wait", takes::value, "SECONDS", "give up when no unit answers in that time"},
     [](host_options& o, const std::string& v, std::string& why) { return seconds(v, o.wait, why); }},
    {{"verbose", takes::nothing, "", "a line a file on standard error"},
     [](host_options& o, const std::string&, std::string&) { return o.verbose = true; }},
    {{"quiet", takes::nothing, "", "no spinner and no dots"},
     [](host_options& o, const std::string&, std::string&) { return o.quiet = true; }},
    {{"check", takes::nothing, "", "check port, cable and unit; moves no file", 0, &one_mode},
     set_to<&host_options::mode, run_mode::check>},
    {{"round-trip", takes::maybe_value, "NAME", "and NAME up and back: every line proven (stays on the unit)", 0,
      nullptr, &checked},
     round_trip_name},
    {{"lines", takes::nothing, "", "the 17 lines, live: a cable tester", 0, &one_mode},
     set_to<&host_options::mode, run_mode::lines>},
    {{"help", takes::nothing, "", "this text", 'h'},
     [](host_options& o, const std::string&, std::string&) { return o.help = true; }},
    {{"version", takes::nothing, "", "the version", 'V'},
     [](host_options& o, const std::string&, std::string&) { return o.version = true; }},
};

// Must stay below the table: variables of one source file are initialized in the order of their
// definitions. The rows keep the table's order, which makes given.row a valid index into
// host_options_table.
const std::vector<text::option_row> rows = text::rows_of(host_options_table);

// What the options say together beyond their rows: --ports not with
// ppdev, no command word beside --upload or --download, nothing but a port
// beside --check or --lines (mode: that option as written).
bool consistent(const host_options& o, const std::string& mode, size_t arguments, std::string& error) {
  if (o.ports_given && o.use == backend_kind::ppdev) {
    error = "--ports: does not go with --ppdev, which takes the kernel's table; use --direct";
    return false;
  }
  if (o.mode != run_mode::transfer && (!o.operations.empty() || arguments > 1)) {
    error = mode + ": takes one argument at most, the port's number, and goes with no "
            "operation";
    return false;
  }
  if (!o.operations.empty() && arguments > 1) {
    // With several operations the message names the first, which is enough to show that the
    // command came from an option.
    error = std::string(o.operations[0].upload ? "--upload" : "--download") +
            ": takes one argument at most, the port's number; the command is the option's";
    return false;
  }
  return true;
}

}  // namespace

std::string usage_text() {
  return "usage: nelvo [HOST-OPTION...] [--] [PORT [COMMAND]]\n"
         "       nelvo [HOST-OPTION...] --check | --lines [--] [PORT]\n"
         "       nelvo [HOST-OPTION...] --upload=FILE | --download=DIR/NAME [--] [PORT]\n"
         "  PORT: the port's number in the listing nelvo prints first (1 to 4), not its address\n"
         "  COMMAND: FILE uploads FILE; /PATH downloads into the directory of PATH (a word\n"
         "           that begins with / is always a download: scripts use --upload)\n" +
         text::option_lines(rows) + "  Options may come anywhere before --, as --opt=VALUE or --opt VALUE.\n";
}

// A lone "-" counts as an argument, while "--" and "-1" count as options. The second character is
// read only after a dash, so an empty argument is never read past its end.
bool looks_like_option(const char* arg) { return arg[0] == '-' && arg[1] != 0; }

bool parse_host_options(int argc, char** argv, host_options& options, std::vector<int>& arguments,
                        std::string& error) {
  std::string mode;  // --check or --lines, as written
  auto take = [&](const text::given_option& given, std::string& why) {
    const host_option& o = host_options_table[given.row];
    if (o.row.group == &one_mode) mode = given.written;
    // Keeps the options that decide how the port is reached, rebuilt in one form: "--emulate DIR"
    // is stored as "--emulate=DIR". The --ports row has neither group nor need, so it is
    // recognized by its setter. The entry is added before the value is checked.
    if (o.row.group == &one_way || o.row.needs == &emulated || o.set == set_ports)
      options.reach.push_back(std::string("--") + o.row.name + (given.has_value ? "=" + given.value : ""));
    return o.set(options, given.value, why);
  };
  // The order matters: reading the options fills mode and arguments, which consistent then judges,
  // and a failed read skips that step so its own error stands.
  return text::read_options(argc, argv, rows, "nelvo", take, arguments, error) &&
         consistent(options, mode, arguments.size(), error);
}

}  // namespace nelvo
