#include "console/probe.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "console/inventory.h"
#include "console/round_trip.h"
#include "console/wires.h"
#include "lines/fields.h"
#include "lines/budgets.h"
#include "lines/lines.h"
#include "lines/registers.h"
#include "lines/steps.h"
#include "link/out32kx.h"
#include "link/poll.h"
#include "link/sync.h"
#include "link/wait_failure.h"
#include "platform/terminal.h"
#include "port/access_cost.h"
#include "port/backend.h"
#include "port/io.h"
#include "port/port.h"
#include "port/watched_io.h"
#include "text/grouped.h"
#include "text/shown.h"
#include "transfer/probe.h"
#include "transfer/report.h"

namespace nelvo {

void findings::add(const std::string& text) { con_print("%s\n", text.c_str()); }

void findings::fault(const std::string& text, const std::string& summary) {
  add(text);
  faults.push_back(summary);
}

namespace {

const char* level_name(bool high) { return high ? "high" : "low"; }
const char* mode_name(int mode) { return mode ? "new mode" : "old mode"; }

std::string duration(double seconds) {
  char text[32];
  if (seconds >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else
    std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
  return text;
}

// The cost of an access, and what it makes of the budgets and the speed.
void measure_accesses(findings& f) {
  const auto [read, write] = measure_access_cost();
  char text[200];
  std::snprintf(text, sizeof text, "access: a status read takes %.0f ns, a data write %.0f ns (the median of 101 runs "
                "of 100)", read, write);
  f.add(text);
  f.add("budgets: a handshake's " + text::grouped(sync_budget) + " reads last " +
        duration(double(sync_budget) * read * 1e-9) + ", a byte's " + text::grouped(byte_budget) + " reads " +
        duration(double(byte_budget) * read * 1e-9));
  // A byte up: its data and strobe writes and one read of the answer; down:
  // four reads (busy and a nibble, twice) and two writes of D7.
  const double up = 1e9 / (2 * write + read) / 1024, down = 1e9 / (4 * read + 2 * write) / 1024;
  f.add("speed: at most " + text::grouped((long long)up) + " KB/s up (two writes and a read a byte), " +
        text::grouped((long long)down) + " KB/s down (four reads and two writes)");
}

// --- The lines ---

// The unit's lines, the nibble's in the order of its bits first.
constexpr const lines::line* status_lines[] = {&lines::nError, &lines::Select, &lines::PE, &lines::nAck,
                                               &lines::Busy};

// At rest they are the unit's to choose, but for each mode's handshake
// line, which its handshake judges.
void status_at_rest(findings& f) {
  const uint8_t status = inportb(port_adr1);
  std::vector<std::string> levels;
  for (const lines::line* l : status_lines) levels.push_back(std::string(l->name) + " " + level_name(lines::level(*l, status)));
  f.add("status lines at rest: " + listed(levels) + " (the unit's choice at rest; each handshake judges its own line)");
}

std::string values(const std::vector<uint8_t>& tried) {
  std::vector<std::string> each;
  for (uint8_t v : tried) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    if (std::find(each.begin(), each.end(), text) == each.end()) each.push_back(text);
  }
  std::string text;
  for (const std::string& v : each) text += (text.empty() ? "" : ", ") + v;
  return text;
}

// The PC's lines as read back: the data lines after the handshake's
// patterns and its 0x00, the strobe and init at every read of the control
// register.
void read_back(findings& f, const watched_io& w, bool control_readable) {
  std::vector<std::string> data, control;
  for (const misread& m : w.misreads())
    (m.on->in == lines::reg::data ? data : control)
        .push_back(std::string(m.on->name) + " stays " + level_name(!m.driven_high) + " when driven " +
                   level_name(m.driven_high));
  if (w.data_tried().empty())
    f.add("data lines: not read back: no handshake put out a pattern");
  else if (data.empty())
    f.add("data lines (" + values(w.data_tried()) + "): read back as written");
  else
    f.fault("data lines (" + values(w.data_tried()) + "): " + listed(data), listed(data));
  if (!control_readable)
    f.add("control lines: not read back: ppdev answers with the kernel's copy of what was written");
  else if (control.empty())
    f.add("control lines (nStrobe, nInit): read back as written");
  else
    f.fault("control lines: " + listed(control), listed(control));
}

// Which levels the nibble lines showed: the unit's to choose at rest, the
// bytes' in an exchange; shown, never judged.
void nibble_lines(findings& f, const watched_io& w, probe_outcome& outcome) {
  std::vector<std::string> both, one;
  for (const lines::line* l : {&lines::nError, &lines::Select, &lines::PE, &lines::nAck}) {
    if (w.seen(*l, true) && w.seen(*l, false))
      both.push_back(l->name);
    else
      one.push_back(std::string(l->name) + " only " + level_name(w.seen(*l, true)));
  }
  outcome.seen_both.insert(outcome.seen_both.end(), both.begin(), both.end());
  outcome.unseen.insert(outcome.unseen.end(), one.begin(), one.end());
  if (one.empty()) return f.add("nibble lines: each showed both levels");
  f.add("nibble lines: " + (both.empty() ? "" : listed(both) + " showed both levels; ") + listed(one) +
        " (held, or what the unit sent had no other there: not judged)");
  f.notes.push_back(listed(one) + " (see the nibble lines above)");
}

// --- The unit ---

// Of a line the unit drives, as another fault that would give the same:
// " or crossed with ..." the lines it could be crossed with; of the PC's,
// nothing (its read-back tells).
std::string or_crossed(const lines::line& l) {
  if (lines::side_of(l) == lines::line_side::pc) return "";
  std::string others;
  for (const lines::line& other : lines::all)
    if (lines::crossable(l, other)) others += (others.empty() ? "" : ", ") + std::string(other.name);
  const size_t last = others.rfind(", ");
  return " or crossed with " + (last == std::string::npos ? others : others.replace(last, 2, " or "));
}

// What a handshake that stopped at wait `met` (0 to 4) tells of the
// wires, by the levels its patterns put on them: the line not at rest, an
// answer to a pattern not seen (the pattern did not reach the unit as
// sent, or the pulse, or its answer did not come back), or an answer not
// let go.
std::string handshake_candidates(int mode, int met) {
  const handshake_wait hw = handshake_wait_of(mode, met);
  const std::string line = hw.on->name;
  if (met == 0) return line + " held low" + or_crossed(*hw.on) + ", or the unit does not rest";
  if (met % 2 == 0) return "the unit did not let its answer to " + hex(unsigned(hw.pattern)) + " go";
  const std::string data = "a data line: " + pattern_missed(uint8_t(hw.pattern));
  // After an answer to the first pattern, the handshake line and nInit move.
  if (met == 3) return data + "; or the unit's fault";
  return "no unit, " + line + " held high or open" + or_crossed(*hw.on) +
         ", nInit held high or open or crossed with nStrobe, or " + data;
}

// A wait whose answer missed more than this share of its budget leaves the
// unit little room: said beside the verdict.
constexpr double near_share = 0.5;
const char more_time[] =
    "the budgets count reads, so the same unit has more time on a port whose accesses are slower (the budgets line "
    "says how long they last here)";

// used of budget as a share: "147%".
std::string share(long long used, long budget) { return std::to_string(used * 100 / budget) + "%"; }

// A wait that the unit's answer came near its budget in: said on the line
// (the text it returns) and beside the verdict.
std::string near_budget(findings& f, const std::string& wait, long long missed, long budget, const char* unit) {
  if (missed <= near_share * double(budget)) return "";
  f.notes.push_back(wait + " missed " + share(missed, budget) + " of its budget: near it; " + more_time);
  return "; " + wait + " near its budget: " + share(missed, budget) + " of " + text::grouped(budget) + " " + unit;
}

// One handshake in mode; true when the unit answered. A unit that answers
// only after the budget is told as slow.
bool try_handshake(int mode, findings& f, watched_io& w, probe_outcome& outcome) {
  constexpr long late = 16 * sync_budget;  // read on that far to tell a slow unit
  w.read_back_data = true;
  w.read_back_control = mode == 1;
  const bool answered = probe_handshake(mode, late) == 0;
  w.read_back_data = w.read_back_control = false;
  const handshake_record& h = last_handshake;
  const std::string budget = text::grouped(sync_budget);
  if (answered) {
    const std::string near = near_budget(f, "the handshake", h.reads, sync_budget, "missed reads");
    f.add(std::string(mode_name(mode)) + ": answered on " + handshake_wait_of(mode, 0).on->name +
          ", its five waits missing " + text::grouped(h.reads) + " of " + budget + " reads" + near);
    return true;
  }
  const handshake_wait hw = handshake_wait_of(mode, h.waits_met);
  const std::string waited = std::string(hw.on->name) + " never went " + level_name(hw.high) +
                             (hw.pattern < 0 ? " at rest, before the first pattern" : " for " + hex(unsigned(hw.pattern)));
  if (h.late >= 0) {
    // The waits after the one read on are not measured: at least this many.
    const long long needed = sync_budget + h.late;
    const std::string need = "its handshake needed at least " + text::grouped(needed) + " reads of a budget of " +
                             budget + " missed reads (" + share(needed, sync_budget) + ")";
    f.fault(std::string(mode_name(mode)) + ": no answer in time: " + need + ": " + hw.on->name + " went " +
                level_name(hw.high) + " " + text::counted(h.late, "read", "reads") + " after the budget ran out",
            std::string("the unit answers too slowly in ") + mode_name(mode) + ": " + need + "; " + more_time);
    return false;
  }
  f.add(std::string(mode_name(mode)) + ": no answer: " + waited + " (" + text::counted(h.reads, "read", "reads") + ")");
  outcome.silent.push_back(waited + " (" + mode_name(mode) + ")");
  outcome.candidates.push_back(std::string(mode_name(mode)) + ": " + handshake_candidates(mode, h.waits_met));
  return false;
}

// The register, bit and value of the level a wait awaited on line l.
struct awaited_bit {
  uint16_t address;
  uint8_t bit, want;
};
awaited_bit bit_of(const lines::line& l, bool high) {
  const uint16_t address = l.in == lines::reg::status ? port_adr1 : l.in == lines::reg::control ? port_adr2 : port_adr;
  return {address, l.bit, uint8_t(high != l.inverted ? l.bit : 0)};
}

// The wait that ran out, read on for up to limit reads more: the reads
// until its level showed, or -1.
long read_on(const wait_failure& failed, long limit) {
  const awaited_bit b = bit_of(*failed.on, failed.high);
  long budget = limit;
  trace_note("check's own: reads on past the budget of the wait that ran out, to tell a slow unit");
  const bool shown = with_backend([&](auto& port) { return poll_until(port, b.address, b.bit, b.want, budget); });
  trace_note("check's own ends");
  return shown ? limit - budget + 1 : -1;
}

// A wait of the exchange ran out after `moved` bytes: the unit answers
// late; or the line never showed that level anywhere in the check (the
// line is held, or nothing reaches the unit); or it had, and the unit
// stopped.
// late: the reads it took after the budget, read on for (-1: none showed).
void wait_told(findings& f, const watched_io& w, const std::string& title, const std::string& where,
               long long moved, long budget, long late) {
  const wait_failure failed = last_wait_failure;
  const lines::line& l = failed.on ? *failed.on : lines::Busy;
  const std::string at = title + where + ": " + failed_wait();
  if (late >= 0) {
    // In the budget's own unit: check_sync's outer wait counts passes, of
    // two reads of the control register in old mode, one of the status
    // register in new mode, the register the check read on.
    const long long after = failed.passes && !com_mode ? (late + 1) / 2 : late;
    const char* unit = failed.passes ? "passes" : "reads";
    const long long needed = budget + after;
    f.fault(at + "; " + l.name + " went " + level_name(failed.high) + " " + text::grouped(after) + " " + unit +
                " after it",
            std::string("the unit answers too slowly: the wait for \"") + step_name(failed.at) + "\" (" + l.name +
                " " + level_name(failed.high) + ") needed at least " + text::grouped(needed) + " " + unit +
                " of a budget of " + text::grouped(budget) + " (" + share(needed, budget) + "); " + more_time);
    return;
  }
  const std::string after = text::counted(moved, "byte", "bytes");
  if (w.seen(l, failed.high) && moved == 0) {
    f.fault(at + "; " + l.name + " had shown " + level_name(failed.high) + " before: the unit took no byte",
            "the unit took no byte of the exchange: nStrobe does not reach it, " + std::string(l.name) + " is" +
                or_crossed(l).substr(3) + ", or it stopped after its handshake");
    return;
  }
  if (w.seen(l, failed.high)) {
    f.fault(at + "; " + l.name + " had shown " + level_name(failed.high) + " before: the unit stopped after " + after,
            "the unit stopped answering after " + after + " of the exchange (every line it waited on had moved)" +
                (&l == &lines::Busy ? "; or Busy is" + or_crossed(l).substr(3) : ""));
    return;
  }
  f.fault(at + "; " + l.name + " never showed " + level_name(failed.high) + " in the check",
          std::string(l.name) + " is held " + level_name(!failed.high) + or_crossed(l) +
              (moved > 0                           ? ", or the unit stopped after " + after
               : failed.at == step::byte_answered ? ", or nStrobe does not reach the unit, or the unit took no byte "
                                                    "after its handshake"
                                                  : ""));
}

void wait_ran_out(findings& f, const watched_io& w, const std::string& title, const std::string& where,
                  long long moved, long budget) {
  wait_told(f, w, title, where, moved, budget, read_on(last_wait_failure, byte_budget));
}

std::string offered(const probe_result& r) {
  std::vector<std::string> each;
  for (const probe_result::offered& file : r.files)
    each.push_back(text::shown(file.name.c_str()) + ", " + text::counted(file.length, "byte", "bytes"));
  std::string text;
  for (const std::string& e : each) text += (text.empty() ? "" : "; ") + e;
  return text;
}

// The data lines a mode's two patterns put at the same levels, whose
// crossing they cannot tell: "two data lines crossed that the patterns put
// alike, among D0, D2, D4 and D6 or among D1, D3, D5 and D7".
std::string alike_in_patterns(int mode) {
  const uint8_t(&patterns)[2] = mode ? fields::new_mode_patterns : fields::old_mode_patterns;
  std::vector<std::string> groups[4];
  for (const lines::line& l : lines::all)
    if (l.in == lines::reg::data)
      groups[(patterns[0] & l.bit ? 2 : 0) + (patterns[1] & l.bit ? 1 : 0)].push_back(l.name);
  std::string among;
  for (const std::vector<std::string>& g : groups)
    if (g.size() > 1) among += (among.empty() ? "among " : " or among ") + listed(g);
  return "two data lines crossed that the handshake's patterns put alike, " + among;
}

// A nibble line that was high in both nibbles of every byte that came,
// when the exchange then broke or a figure no unit sends came: named
// first, with the figure (a held-high line sets its bits in every count
// and length).
bool nibble_line_first(findings& f, const std::string& title, const probe_result& r) {
  // Low in every nibble is what few bytes have anyway: it tells only of
  // many of them.
  constexpr long long many = 64;
  std::vector<std::string> high;
  for (const std::string& one : one_level_nibble_lines(r.any_high, r.all_high))
    if (one.ends_with("only high") || r.received >= many) high.push_back(one);
  if (high.empty() || r.received == 0) return false;
  const std::string figure = r.length_error ? "a record of a negative length came, " + text::grouped(r.files.back().length)
                                            : "the file count came as " + std::to_string(r.count) + ", " +
                                                  hex(unsigned(r.count));
  f.fault(title + listed(high) + " in every nibble of the " + text::counted(r.received, "byte", "bytes") +
              " that came, and then " +
              (r.length_error ? "a negative length" : "the exchange broke: " + failed_wait()),
          listed(high) + " in every nibble: " + figure + "; a held line, or the unit stopped after " +
              text::counted(r.request_taken + r.received, "byte", "bytes"));
  return true;
}

// Where the exchange stopped, and why.
void exchange_failed(findings& f, const watched_io& w, const std::string& title, const probe_result& r) {
  const long long request = r.request_taken;
  const bool after_count = r.stopped == probe_result::stage::record || r.stopped == probe_result::stage::data ||
                           r.stopped == probe_result::stage::bound;
  if (after_count && nibble_line_first(f, title, r)) return;
  // Every byte of the request taken, the link turned, and no file count:
  // what the handshake's patterns could not tell.
  if (r.stopped == probe_result::stage::count && request == fields::header_size + fields::name_size) {
    const long late = read_on(last_wait_failure, byte_budget);
    if (late >= 0) return wait_told(f, w, title, "the file count did not come", request, byte_budget, late);
    f.fault(title + "the file count did not come: " + failed_wait(),
            "the unit took every byte of the request and sent no file count: Busy does not reach the PC low (held "
            "high, or open," + or_crossed(lines::Busy) + "), D7 does not reach the unit high (held low), or the "
            "header did not reach the unit as sent (" + alike_in_patterns(com_mode) + "; for a unit that takes "
            "its patterns less strictly, any data line); or the unit did not take the request");
    return;
  }
  switch (r.stopped) {
    case probe_result::stage::request:
      return wait_ran_out(f, w, title, "byte " + std::to_string(request) + " of the header and request was not taken",
                          request, byte_budget);
    case probe_result::stage::turn:
      return wait_ran_out(f, w, title, "the link did not turn to receiving", request, sync_budget);
    case probe_result::stage::count:
      return wait_ran_out(f, w, title, "the file count did not come", request, byte_budget);
    case probe_result::stage::record:
      if (r.length_error)
        return f.fault(title + "the record of file " + std::to_string(r.files.size()) + " gives a negative length, " +
                           text::grouped(r.files.back().length) + ": a download stops there",
                       "a record of a negative length came: a nibble line (nError, Select, PE, nAck) held or two of "
                       "them crossed, or the unit's fault");
      return wait_ran_out(f, w, title,
                          "the record of file " + std::to_string(r.files.size() + 1) + " of " +
                              std::to_string(r.count) + " did not come",
                          request + r.received, byte_budget);
    case probe_result::stage::data:
      return wait_ran_out(f, w, title,
                          "file " + std::to_string(r.files.size()) + " of " + std::to_string(r.count) + " broke off, " +
                              text::grouped(r.arrived) + " of " + text::grouped(r.files.back().length) + " bytes arrived",
                          request + r.received, byte_budget);
    case probe_result::stage::bound:
      return f.fault(title + "the unit offers more than a check takes, " + text::grouped(check_bound) +
                         " bytes of data: it stopped there",
                     "the unit offers more than a check takes (" + text::grouped(check_bound) +
                         " bytes of data): a garbled length, or files too big for a check");
    case probe_result::stage::end: break;
  }
}

// The exchange that follows the handshake that found the unit: a download
// of a name no file has, every file the unit offers taken to its end (up to
// the bound of a check).
probe_result try_exchange(int mode, findings& f, const watched_io& w) {
  const std::string title = std::string("exchange in ") + mode_name(mode) + ": ";
  const char* answer_line = (mode ? lines::Select : lines::nAutoFd).name;
  last_wait_failure = {};
  slowest_answer = 0;
  trace_note("check: its exchange, a download of a name no file has");
  const probe_result r = probe_download();
  if (r.stopped == probe_result::stage::request) {
    trace_note("check's own: the strobe read back, as sent");
    (void)inportb(port_adr2);
    trace_note("check's own ends");
  }
  if (r.stopped != probe_result::stage::end) {
    exchange_failed(f, w, title, r);
    return r;
  }
  const std::string came = r.count == 0 ? "the file count came: 0"
                                        : "the unit offered " + std::to_string(r.count) +
                                              (r.count == 1 ? " file" : " files") + " for a name no file has: " +
                                              offered(r);
  const std::string near =
      near_budget(f, "the slowest answer to a byte", slowest_answer, byte_budget, "missed reads") +
      near_budget(f, "the switch to receiving", sync_passes_missed, sync_budget, "missed passes");
  f.add(title + std::to_string(r.request_taken) + " bytes taken, answered on " + answer_line + "; the link turned; " +
        came + near);
  return r;
}

// The lines the handshake in mode and its exchange saw end to end at both
// levels: the handshake's line and nInit; with two bytes taken, nStrobe
// and the answer line; with a byte received, D7 (the PC's acknowledge) and
// Busy. Never the other data lines, which no unit echoes.
void seen_end_to_end(int mode, const probe_result& r, probe_outcome& outcome) {
  outcome.seen_both.push_back(handshake_wait_of(mode, 0).on->name);
  outcome.seen_both.push_back(lines::nInit.name);
  if (r.request_taken >= 2) {
    outcome.seen_both.push_back(lines::nStrobe.name);
    outcome.seen_both.push_back((mode ? lines::Select : lines::nAutoFd).name);
  }
  if (r.received > 0) {
    outcome.seen_both.push_back(lines::D7.name);
    outcome.seen_both.push_back(lines::Busy.name);
  }
  outcome.unseen.push_back(r.received > 0 ? "D0 to D6, which no unit echoes" : "D0 to D7, which no unit echoes");
}

}  // namespace

probe_outcome probe_cable(findings& f, bool control_readable, const std::string& round_trip_name) {
  probe_outcome outcome;
  long long received = 0;  // bytes from the unit in the exchange
  int offers = -1;         // the files offered for a name no file has
  trace_note("check's own: the cost of an access, and the status lines at rest");
  measure_accesses(f);
  // Every access from here on through the check's eyes.
  watched_io watched(*io, control_readable);
  const backend_scope watching(&watched);
  status_at_rest(f);
  trace_note("check's own ends");
  for (int mode : {0, 1}) {
    if (outcome.answered >= 0) {
      f.add(std::string(mode_name(mode)) + ": not tried: the unit answered in " + mode_name(outcome.answered));
      continue;
    }
    if (!try_handshake(mode, f, watched, outcome)) continue;
    outcome.answered = mode;
    const probe_result r = try_exchange(mode, f, watched);
    received = r.received;
    if (r.stopped == probe_result::stage::end) offers = r.count;
    seen_end_to_end(mode, r, outcome);
  }
  if (!round_trip_name.empty()) {
    // What came back of a known file is the nearest evidence: told first.
    const size_t before = f.faults.size();
    if (outcome.answered >= 0)
      round_trip(f, outcome.answered, round_trip_name, offers);
    else
      f.add("round trip: not made: no unit answered");
    std::rotate(f.faults.begin(), f.faults.begin() + long(before), f.faults.end());
  }
  // What the PC's own lines read back is the nearest evidence: told first.
  const size_t before = f.faults.size();
  read_back(f, watched, control_readable);
  std::rotate(f.faults.begin(), f.faults.begin() + long(before), f.faults.end());
  if (received > 0) nibble_lines(f, watched, outcome);
  return outcome;
}

}  // namespace nelvo
