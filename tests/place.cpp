/*
 * Builds the scratch tree for a transfer and turns a test's arguments into a run of nelvo inside
 * pc/. The constructor lays out the directories first; runs, trace and reply then share state only
 * through files under d.
 */
#include "place.h"

#include <filesystem>

namespace nelvo::test {

void lay_out_transfer(const scratch_dir& d) {
  std::filesystem::create_directories(d / "pc/down");
  std::filesystem::create_directories(d / "unit");
  write_file(d / "pc/DEMO.BIN", pattern_bytes(40000, 1));
  write_file(d / "unit/ONE.DAT", pattern_bytes(40000, 2));
  write_file(d / "unit/TWO.DAT", pattern_bytes(100, 3));
}

transfer_place::transfer_place(files laid) {
  std::filesystem::create_directories(d / "pc");
  std::filesystem::create_directories(d / "unit");
  // Making pc/ and unit/ again in there is harmless, since create_directories accepts existing
  // ones.
  if (laid == files::transfer) lay_out_transfer(d);
}

std::vector<std::string> transfer_place::on_the_cable(const std::vector<std::string>& args) const {
  // The / binds tighter than +, so the path is joined before the option's prefix.
  std::vector<std::string> all = {"--emulate=" + d / "unit", "--trace=" + d / "trace"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

run_result transfer_place::nelvo(std::vector<std::string> options, const std::vector<std::string>& args,
                                 const std::string& input, run_limits limits) const {
  // Options {"--x"} with args {"A"} end as --x -- A, after the emulate and trace options.
  options.push_back("--");
  options.insert(options.end(), args.begin(), args.end());
  return run_nelvo(on_the_cable(options), input, d / "pc", limits);
}

run_result transfer_place::run(std::vector<std::string> args, run_limits limits) const {
  // No --trace is added here, so trace() has nothing from such a run.
  args.insert(args.begin(), "--emulate=" + d / "unit");
  return run_nelvo(args, "", d / "pc", limits);
}

std::string transfer_place::trace() const { return read_file(d / "trace"); }

std::string transfer_place::reply(const std::string& bytes) const {
  write_file(d / "reply", bytes);
  return "--unit-reply=" + d / "reply";
}

}  // namespace nelvo::test
