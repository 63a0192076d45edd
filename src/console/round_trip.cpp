#include "console/round_trip.h"

#include <algorithm>
#include <cstdio>

#include "console/inventory.h"
#include "console/wires.h"
#include "lines/fields.h"
#include "port/io.h"
#include "link/sync.h"
#include "text/grouped.h"
#include "text/shown.h"
#include "transfer/probe.h"
#include "transfer/report.h"

namespace nelvo {

namespace {

constexpr size_t pattern_size = 256;

const char* mode_name(int mode) { return mode ? "new mode" : "old mode"; }

std::string byte_text(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d, 0x%02x", value, value);
  return text;
}

// The name and extension of an 8.3 name, as the fields take them.
void split_name(const std::string& name, std::string& file, std::string& ext) {
  const size_t dot = name.find('.');
  file = name.substr(0, dot);
  ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The record of the round trip's file as a sound cable brings it.
std::vector<uint8_t> record_of(const std::string& name) {
  std::vector<uint8_t> record(fields::record_size);
  fields::put_le32(record.data(), uint32_t(pattern_size));
  fields::name_field_of(name, record.data() + fields::length_size);
  return record;
}

// What came from the unit, in the order it came: the file count, then each
// record and what came of its data.
std::vector<uint8_t> stream_of(const probe_result& r) {
  std::vector<uint8_t> stream;
  if (r.count >= 0) stream.push_back(uint8_t(r.count));
  for (const probe_result::offered& file : r.files) {
    stream.insert(stream.end(), file.record, file.record + fields::record_size);
    stream.insert(stream.end(), file.data.begin(), file.data.end());
  }
  return stream;
}

// The record of the round trip's file as candidate c brings it: through
// the nibble lines whole; through the data lines, its name as the unit
// took it (a length it took otherwise would have kept it from storing the
// file: no record). Empty when there is none to look for.
std::vector<uint8_t> record_through(const wire_candidate& c, const std::vector<uint8_t>& sound) {
  std::vector<uint8_t> record = sound;
  for (size_t i = 0; i < record.size(); ++i) {
    const uint8_t seen = through(c, record[i]);
    if (!c.down && i < size_t(fields::length_size) && seen != record[i]) return {};
    record[i] = seen;
  }
  return record;
}

// A candidate that explains what came, and how many bytes of the data it
// explains.
struct explained {
  wire_candidate by;
  size_t data;
};

// The candidates whose record stands in what came with the data behind it
// as they would bring the pattern.
std::vector<explained> explaining(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& sound,
                                  const std::vector<uint8_t>& pattern) {
  std::vector<explained> found;
  for (const wire_candidate& c : byte_faults()) {
    const std::vector<uint8_t> record = record_through(c, sound);
    if (record.empty() || stream.size() < record.size() + 1) continue;
    auto at = std::search(stream.begin() + 1, stream.end(), record.begin(), record.end());
    if (at == stream.end()) continue;
    const size_t data_at = size_t(at - stream.begin()) + record.size();
    const size_t data = std::min(pattern.size(), stream.size() - data_at);
    bool same = true;
    for (size_t i = 0; i < data && same; ++i) same = stream[data_at + i] == through(c, pattern[i]);
    if (same) found.push_back({c, data});
  }
  return found;
}

// What a round trip that proved every line proved, in the mode it ran in.
std::string proven_lines(int mode) {
  return mode ? "D0 to D7, nStrobe, nInit, nError, Select, Busy, PE and nAck (in new mode nAutoFd and nSelectIn carry "
                "nothing)"
              : "D0 to D7, nStrobe, nInit, nSelectIn, nAutoFd, Busy, nError, Select, PE and nAck";
}

// Where the upload stopped, in words.
std::string upload_stop(const upload_result& u) {
  switch (u.stopped) {
    case upload_result::stage::header: return "the header was not taken";
    case upload_result::stage::length: return "the length field was not taken";
    case upload_result::stage::name: return "the name field was not taken";
    case upload_result::stage::data: return "its data broke off";
    case upload_result::stage::last: return "the unit did not take its last byte: it cannot store the file";
    case upload_result::stage::end: break;
  }
  return "";
}

// Where the download stopped before any record, in words.
std::string download_stop(const probe_result& r) {
  switch (r.stopped) {
    case probe_result::stage::request: return "the request was not taken";
    case probe_result::stage::turn: return "the link did not turn to receiving";
    case probe_result::stage::count: return "the file count did not come";
    default: return "";
  }
}

// What came back, none of it explained by a sound cable or by one wire.
void unexplained(findings& f, const std::string& title, const std::string& name, const probe_result& r, int due) {
  const std::vector<std::string> one = one_level_nibble_lines(r.any_high, r.all_high);
  if (r.count == 0) {
    // A count of 0 where the file was stored: a nibble line that gives 0
    // for the count due.
    std::vector<std::string> lines;
    for (const wire_candidate& c : byte_faults())
      if (c.down && c.fault.is != lines::fault_kind::none && through(c, uint8_t(due)) == 0) lines.push_back(fault_words(c));
    f.fault(title + "the file count came as 0, where " + name + " was stored",
            (lines.empty() ? std::string() : listed(lines) + "; or ") + "the unit did not keep " + name +
                " (the file count came as 0)");
    return;
  }
  if (one.size() == 1 && r.received >= 2) {
    f.fault(title + name + " did not come back; " + one[0] + " in every nibble of the " +
                text::counted(r.received, "byte", "bytes") + " that came",
            one[0] + " in every nibble (the file count came as " + byte_text(r.count) +
                "): a held line, or the unit's fault");
    return;
  }
  f.add(title + "the unit offered " + text::counted(r.count, "file", "files") + ", none of them " + name +
        " as one wire's fault would bring it");
  f.unproven = "the unit did not offer " + name + " back (its choice, or two faults)";
}

}  // namespace

std::vector<uint8_t> round_trip_pattern() {
  std::vector<uint8_t> bytes(pattern_size);
  for (size_t i = 0; i < pattern_size; ++i) bytes[i] = uint8_t(i);
  return bytes;
}

bool round_trip(findings& f, int mode, const std::string& name, int offers) {
  const std::string title = "round trip: ";
  const std::string shown = text::shown(name.c_str());
  std::string file, ext;
  split_name(name, file, ext);
  const std::vector<uint8_t> pattern = round_trip_pattern();
  if (probe_handshake(mode, 0) != 0) {
    f.add(title + "the unit did not answer a handshake in " + mode_name(mode) + " again");
    f.unproven = "the unit answered the check's handshake, not the round trip's";
    return false;
  }
  trace_note(("check: its round trip, " + name + " up").c_str());
  const upload_result u = probe_upload(file.c_str(), ext.c_str(), pattern);
  if (u.stopped != upload_result::stage::end) {
    f.add(title + shown + " up in " + mode_name(mode) + ": " + upload_stop(u) + " (" +
          text::counted(u.taken, "byte", "bytes") + " taken); " + failed_wait());
    f.unproven = u.stopped == upload_result::stage::last ? "the unit cannot store " + shown
                                                         : "the unit stopped taking " + shown;
    return false;
  }
  f.add(title + shown + " up in " + mode_name(mode) + ": " + text::counted(u.taken, "byte", "bytes") +
        " taken (the header, the length and name fields, " + text::grouped(long(pattern.size())) + " bytes of data)");
  if (probe_handshake(mode, 0) != 0) {
    f.add(title + "the unit did not answer a handshake in " + mode_name(mode) + " for the way back");
    f.unproven = "the unit answered no handshake after " + shown + " went up";
    return false;
  }
  trace_note(("check: its round trip, " + name + " down").c_str());
  const probe_result r = probe_download(file.c_str(), ext.c_str());
  const std::string down = title + shown + " down: ";
  if (r.count < 0) {
    f.add(down + download_stop(r) + "; " + failed_wait());
    f.unproven = "the unit did not send " + shown + " back";
    return false;
  }
  const std::vector<uint8_t> sound = record_of(name);
  const std::vector<explained> found = explaining(stream_of(r), sound, pattern);
  const auto by_sound = std::find_if(found.begin(), found.end(), [](const explained& e) { return e.by == sound_cable; });
  if (by_sound != found.end() && by_sound->data == pattern.size()) {
    f.add(down + "the file count " + std::to_string(r.count) + "; its record " + shown + ", " +
          text::grouped(long(pattern.size())) + " bytes; every byte as sent");
    f.proven = "the cable carried every line the link uses both ways at both levels: " + proven_lines(mode) + "; " +
               shown + " stays on the unit";
    return true;
  }
  if (by_sound != found.end()) {
    f.add(down + "its record as sent, then " + text::counted(long(by_sound->data), "byte", "bytes") + " of " +
          text::grouped(long(pattern.size())) + " as sent; " + failed_wait());
    f.unproven = "the unit stopped after " + text::counted(long(by_sound->data), "byte", "bytes") + " of " + shown;
    return false;
  }
  // The faults that bring the most of the data as it came.
  size_t most = 0;
  for (const explained& e : found) most = std::max(most, e.data);
  std::vector<std::string> faults;
  for (const explained& e : found)
    if (e.data == most) faults.push_back(fault_words(e.by));
  if (faults.empty()) {
    unexplained(f, down, shown, r, offers >= 0 ? offers + 1 : 1);
    return false;
  }
  const std::string compared = most == 0 ? "its record; no data came"
                                         : "its record and " + text::counted(long(most), "byte", "bytes") + " of data";
  f.fault(down + shown + " came back as " + (faults.size() == 1 ? "one fault" : "each of these faults") + " brings it (" +
              compared + "): " + listed(faults),
          faults.size() == 1 ? faults[0] : "one of: " + listed(faults));
  return false;
}

}  // namespace nelvo
