// The fault matrix: the unit stops at each stage of an upload and of a
// download, in both link modes and with both sets of its choices, and the
// faults of the PC's side. Each row
// gives the console text, the status and the files on both sides after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <cstring>

#include "console_texts.h"
#include "support.h"

namespace nelvo::test {
namespace {


// What a file must hold afterwards; nullopt: it must not be there.
struct file_state {
  std::string path;  // below the scratch directory
  std::optional<std::string> contents;
};

struct fault_row {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> args;  // the program's own arguments
  std::string input;
  std::string shown;  // after the start-up text (command-line mode)
  int status;
  std::vector<file_state> files;
  run_limits limits = {};
  std::optional<std::string> err = std::nullopt;  // standard error, where the row says
};

const std::string demo = pattern_bytes(70000, 1);  // three blocks: 32768, 32768, 4464
const std::string one = pattern_bytes(40000, 2);    // two blocks: 32768, 7232
const std::string two = pattern_bytes(100, 3);

// The PC's side: DEMO.BIN, down/ with an earlier copy of TWO.DAT and a
// read-only RO.TXT. The unit's side: ONE.DAT, TWO.DAT, RO.TXT.
void lay_out(const scratch_dir& d) {
  std::filesystem::create_directories(d / "pc/down");
  std::filesystem::create_directories(d / "unit");
  write_file(d / "pc/DEMO.BIN", demo);
  write_file(d / "pc/down/TWO.DAT", "earlier copy");
  write_file(d / "pc/down/RO.TXT", "read-only");
  chmod((d / "pc/down/RO.TXT").c_str(), 0444);
  write_file(d / "unit/ONE.DAT", one);
  write_file(d / "unit/TWO.DAT", two);
  write_file(d / "unit/RO.TXT", "new");
  write_file(d / "pc/SECRET.BIN", "not for everyone");
  chmod((d / "pc/SECRET.BIN").c_str(), 0000);
  for (const char* dir : {"", "/pc", "/pc/down", "/unit"}) chmod((d.path() + dir).c_str(), 0777);
}

// The files every row checks besides its own: nothing on the PC's side
// spoiled, nothing stored on the unit's side from a broken upload.
std::vector<file_state> untouched() {
  return {{"pc/DEMO.BIN", demo}, {"pc/down/TWO.DAT", "earlier copy"},
          {"pc/down/RO.TXT", "read-only"}, {"unit/ONE.DAT", one}, {"unit/TWO.DAT", two}};
}

void check_row(const fault_row& row, const std::string& spinner) {
  scratch_dir d;
  lay_out(d);
  std::vector<std::string> args = {"--emulate=" + d / "unit"};
  args.insert(args.end(), row.options.begin(), row.options.end());
  args.push_back("--");
  args.insert(args.end(), row.args.begin(), row.args.end());
  run_result r = run_nelvo(args, row.input, d / "pc", row.limits);
  std::string want = (row.args.size() >= 2 ? start_text : "") + spinner + row.shown;
  EXPECT_EQ(r.out, want) << row.name;
  EXPECT_EQ(r.status, row.status) << row.name;
  if (row.err) {
    EXPECT_EQ(r.err, *row.err) << row.name;
  }
  std::vector<file_state> files = untouched();
  for (const file_state& f : row.files) {
    auto same = std::find_if(files.begin(), files.end(), [&](auto& g) { return g.path == f.path; });
    if (same != files.end()) files.erase(same);
    files.push_back(f);
  }
  for (const file_state& f : files) {
    if (f.contents)
      EXPECT_TRUE(exists(d / f.path) && read_file(d / f.path) == *f.contents)
          << row.name << ": " << f.path << " holds " << read_file(d / f.path).size() << " bytes";
    else
      EXPECT_FALSE(exists(d / f.path)) << row.name << ": " << f.path;
  }
  // No temporary file is left anywhere.
  for (auto& e : std::filesystem::recursive_directory_iterator(d.path()))
    EXPECT_NE(e.path().filename().string().rfind(".nelvo-", 0), 0u) << row.name << ": " << e.path();
}

std::string stall(long bytes) { return "--unit-stall=" + std::to_string(bytes); }

// The unit stops after the given bytes of the exchange.
std::vector<fault_row> stall_rows() {
  const std::vector<std::string> upload = {"1", "DEMO.BIN"};
  const std::vector<std::string> download = {"1", "/down\\*.dat"};
  const long request = 15, head = request + 1 + 15;  // request, count, first record
  return {
      {"upload_header", {stall(2)}, upload, "", "Header com. error!\a\n", 255, {{"unit/DEMO.BIN", {}}}},
      {"upload_length_field", {stall(6)}, upload, "", "DEMO.BIN => transfer File length com. error!\a\n", 255, {{"unit/DEMO.BIN", {}}}},
      {"upload_name_field", {stall(12)}, upload, "", "DEMO.BIN => transfer File name com. error!\a\n", 255, {{"unit/DEMO.BIN", {}}}},
      {"upload_first_block", {stall(20 + 100)}, upload, "", "DEMO.BIN => transfer .(0:65)\n", 255, {{"unit/DEMO.BIN", {}}}},
      {"upload_middle_block", {stall(20 + 32768 + 100)}, upload, "", "DEMO.BIN => transfer ..(1:65)\n", 255, {{"unit/DEMO.BIN", {}}}},
      // The last byte goes out on the data lines and is never taken: the
      // third block failed with all but its last byte gone.
      {"upload_last_byte", {stall(20 + 70000 - 1)}, upload, "", "DEMO.BIN => transfer ...(2:116f)\n", 255, {{"unit/DEMO.BIN", {}}}},
      {"download_header", {stall(2)}, download, "", "Header com. error!\a\n", 255, {{"pc/down/ONE.DAT", {}}}},
      {"download_name_field", {stall(6)}, download, "", "File name com. error!\a\n", 255, {{"pc/down/ONE.DAT", {}}}},
      {"download_check_sync", {stall(request - 1)}, download, "", "Sync busy error!\a\n", 255, {{"pc/down/ONE.DAT", {}}}},
      {"download_file_count", {stall(request)}, download, "", "communication error !!!\a\n", 255, {{"pc/down/ONE.DAT", {}}}},
      {"download_record", {stall(request + 1 + 5)}, download, "",
       "total file=2\nrecive 15 bytes communication error !!!\a\n", 255, {{"pc/down/ONE.DAT", {}}}},
      {"download_first_block", {stall(head + 100)}, download, "",
       "total file=2\nDOWN\\ONE.DAT <= recive write error !!!\a\n", 255, {{"pc/down/ONE.DAT", ""}}},
      {"download_last_byte_of_a_file", {stall(head + 40000 - 1)}, download, "",
       "total file=2\nDOWN\\ONE.DAT <= recive .write error !!!\a\n", 255, {{"pc/down/ONE.DAT", one.substr(0, 32768)}}},
      {"download_between_two_files", {stall(head + 40000)}, download, "",
       "total file=2\nDOWN\\ONE.DAT <= recive ..\nrecive 15 bytes communication error !!!\a\n", 255, {{"pc/down/ONE.DAT", one}}},
  };
}

class stalls : public ::testing::TestWithParam<std::string> {};

// In both link modes, with both sets of the unit's choices: the unit of
// the other choices offers RO.TXT too, after ONE.DAT.
TEST_P(stalls, in_both_link_modes) {
  // A new-mode unit is found at the second attempt: one spinner step first.
  for (auto [mode, spinner] : {std::pair{"--unit=old", ""}, std::pair{"--unit=new", "/\b"}}) {
    for (const char* choices : {"default", "other"}) {
      for (fault_row row : stall_rows()) {
        if (row.name != GetParam()) continue;
        row.options.push_back(mode);
        row.options.push_back(std::string("--unit-choices=") + choices);
        row.name += std::string(" ") + mode + " " + choices;
        if (std::string(choices) == "other" && row.shown.starts_with("total file=2"))
          row.shown.replace(0, 12, "total file=3");
        check_row(row, spinner);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(fault_matrix, stalls, ::testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const auto& r : stall_rows()) names.push_back(r.name);
                           return names;
                         }()),
                         [](const auto& info) { return info.param; });

// The faults of the PC's side.
std::vector<fault_row> pc_rows() {
  std::vector<fault_row> rows = {
      {"missing_file", {}, {"1", "NONE.BIN"}, "", "file not found!!!\a\n", 255, {}, {},
       "nelvo: NONE.BIN: No such file or directory\n"},
      {"unreadable_file", {}, {"1", "SECRET.BIN"}, "", "SECRET.BIN => ", 255, {{"unit/SECRET.BIN", {}}},
       {-1, true}, "nelvo: SECRET.BIN: Permission denied\n"},
      {"read_only_target", {}, {"1", "/down\\ro.txt"}, "",
       "total file=1\nDOWN\\RO.TXT <= recive open error !!!\a\n", 255, {}, {},
       "nelvo: down/RO.TXT: read-only\n"},
      {"no_target_directory", {}, {"1", "/nodir\\one.dat"}, "",
       "total file=1\nNODIR\\ONE.DAT <= recive open error !!!\a\n", 255, {{"pc/nodir", {}}}, {},
       "nelvo: NODIR: No such file or directory\n"},
      {"full_disk_new_file", {}, {"1", "/down\\one.dat"}, "",
       "total file=1\nDOWN\\ONE.DAT <= recive write error !!!\a\n", 255,
       {{"pc/down/ONE.DAT", one.substr(0, 20000)}}, {20000, false}, "nelvo: down/ONE.DAT: File too large\n"},
      {"full_disk_existing_file", {}, {"1", "/down\\two.dat"}, "",
       "total file=1\nDOWN\\TWO.DAT <= recive write error !!!\a\n", 255, {}, {50, false},
       "nelvo: down/TWO.DAT: File too large\n"},
      {"esc_while_waiting", {"--unit=none"}, {"1", "/down\\*.dat"}, "x\x1b", "/\b", 255, {}},
      {"input_ends", {}, {}, "demo.bin",
       one_port + banner +
           prompt + "DEMO.BIN => transfer ...\n" + prompt,
       0, {{"unit/DEMO.BIN", demo}}},
  };
  // The unit, once found, cuts the file to 100 of the 70,000 bytes the
  // search saw.
  rows.push_back({"file_shorter_than_its_size", {"--unit-hook=truncate -s 100 DEMO.BIN"}, {"1", "DEMO.BIN"}, "",
                  "DEMO.BIN => transfer .\n", 255,
                  {{"pc/DEMO.BIN", demo.substr(0, 100)}, {"unit/DEMO.BIN", {}}}, {},
                  "nelvo: DEMO.BIN: it ended before the 70000 bytes it had when it was found\n"});
  return rows;
}

TEST(fault_matrix, faults_of_the_pc_side) {
  for (const fault_row& row : pc_rows()) check_row(row, "");
}

}  // namespace
}  // namespace nelvo::test
