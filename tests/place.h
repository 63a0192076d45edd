// The fixture of every transfer test: the PC's files beside the emulated
// unit's, and nelvo run between them.
#pragma once
#include <string>
#include <vector>

#include "runs.h"
#include "scratch.h"

namespace nelvo::test {

// The files of a transfer on both sides, in d: pc/ with DEMO.BIN of
// 40,000 bytes and an empty down/, beside unit/ holding ONE.DAT of 40,000
// bytes and TWO.DAT of 100.
void lay_out_transfer(const scratch_dir& d);
// The fixture of every transfer test: a scratch directory with pc/ beside
// the emulated unit's storage unit/ (the transfer's files in them, or
// none), and nelvo run in pc/ against the unit.
struct transfer_place {
  enum class files { transfer, none };
  explicit transfer_place(files laid = files::transfer);
  // The arguments after --emulate=d/unit and --trace=d/trace.
  std::vector<std::string> on_the_cable(const std::vector<std::string>& args) const;
  // nelvo on the cable with these options, then "--" and args, in pc/,
  // with input typed.
  run_result nelvo(std::vector<std::string> options, const std::vector<std::string>& args,
                   const std::string& input = "", run_limits limits = {}) const;
  // nelvo with these arguments alone after --emulate, in pc/, nothing typed.
  run_result run(std::vector<std::string> args, run_limits limits = {}) const;
  std::string trace() const;
  // The option that has the unit answer a download with these bytes.
  std::string reply(const std::string& bytes) const;
  scratch_dir d;
};

}  // namespace nelvo::test
