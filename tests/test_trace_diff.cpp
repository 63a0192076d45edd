// nelvo-trace --diff: two traces compared by what crossed the cable, each
// pair made by runs of nelvo that differ in one kind of exchange.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace nelvo::test {
namespace {

// Runs nelvo against emulated units in a scratch directory, keeps the register trace of each run,
// and holds nelvo-trace --diff to its exact words and exit status on pairs of those traces. What
// crosses the cable comes from the files under d, so a test sets them up first, calls traced() for
// each run, and hands the returned paths to diff(). A trace keeps what its run saw: files changed
// later affect only later runs.
class trace_diff : public ::testing::Test {
 protected:
  trace_diff() {
    std::filesystem::create_directories(d / "pc/down");
    for (const char* unit : {"u1", "u2", "u3"}) std::filesystem::create_directories(d / unit);
    // u1 and u2 differ in one byte of equal-length contents, the 'o' and 'u' at index 7, so that
    // name and length agree and the first difference falls in the data.
    write_file(d / "u1/F.TXT", "hello world");
    write_file(d / "u2/F.TXT", "hello wurld");
    write_file(d / "u3/F.TXT", "hello world");
    write_file(d / "u3/G.TXT", "g");
    // F.TXT and G.TXT hold the same 10 bytes and so differ by name alone; LONG.TXT has 11, which
    // shows in the length field, sent before the name.
    write_file(d / "pc/F.TXT", "0123456789");
    write_file(d / "pc/G.TXT", "0123456789");
    write_file(d / "pc/LONG.TXT", "01234567890");
  }
  // A trace of nelvo run with args, named name.
  std::string traced(const std::string& name, std::vector<std::string> args) {
    // args is a copy, so the option goes in without touching the caller's list.
    args.insert(args.begin(), "--trace=" + d / name);
    // Runs in pc, which is why the tests write ../u1 and down/F.TXT. The run's result is not
    // looked at: a transfer that times out leaves a trace to compare too.
    run_nelvo(args, "", d / "pc");
    return d / name;
  }
  run_result diff(const std::string& good, const std::string& bad) {
    return run_program({NELVO_TRACE_BIN, "--diff", good, bad}, "", d.path());
  }
  scratch_dir d;
};

// The first difference, a byte's with the wires of the bits that differ:
// the data lines for the PC's, the nibble lines for the unit's.
TEST_F(trace_diff, tells_the_first_exchange_that_differs_and_where) {
  const std::string down1 = traced("down1", {"--emulate=../u1", "--download=down/F.TXT", "1"});
  const std::string down1_again = traced("down1b", {"--emulate=../u1", "--wait=5", "--download=down/F.TXT", "1"});
  const std::string down2 = traced("down2", {"--emulate=../u2", "--download=down/F.TXT", "1"});
  const std::string down_new = traced("downnew", {"--emulate=../u1", "--unit=new", "--download=down/F.TXT", "1"});
  const std::string two_files = traced("down3", {"--emulate=../u3", "--download=down/?.TXT", "1"});
  const std::string other_request = traced("down4", {"--emulate=../u3", "--download=down/G.TXT", "1"});
  // The unit falls silent after 20 bytes, the last four of them bytes 0 to 3 of the file record,
  // so the PC is left waiting for byte 4, the name's first.
  const std::string stalled = traced("stall", {"--emulate=../u1", "--unit-stall=20", "--wait=0.5", "--download=down/F.TXT", "1"});
  const std::string up_f = traced("upf", {"--emulate=../u1", "--upload=F.TXT", "1"});
  const std::string up_g = traced("upg", {"--emulate=../u1", "--upload=G.TXT", "1"});
  // Rewritten only after up_f was traced; that trace still holds the '9'.
  write_file(d / "pc/F.TXT", "0123456788");  // its last byte another
  const std::string up_h = traced("uph", {"--emulate=../u1", "--upload=F.TXT", "1"});
  write_file(d / "pc/F.TXT", "012345678\x7f");  // its last byte one a terminal takes as a control
  const std::string up_del = traced("updel", {"--emulate=../u1", "--upload=F.TXT", "1"});
  // Put back before up_twice, whose first exchange must equal up_f's for the second to be the
  // first difference.
  write_file(d / "pc/F.TXT", "0123456789");
  const std::string up_long = traced("uplong", {"--emulate=../u1", "--upload=LONG.TXT", "1"});
  const std::string up_twice = traced("uptwice", {"--emulate=../u1", "--upload=F.TXT", "--upload=F.TXT", "1"});
  struct cas {
    std::string good, bad, told;
    int status;
  };
  // The wires follow from the XOR of the two bytes. From the PC, bit n is Dn: 0x52 against 0x57
  // gives 0x05, D0 and D2. From the unit each nibble is taken alone, bits 0 to 3 being nError,
  // Select, PE and nAck: 0x6f against 0x75 gives 0xa in the low nibble (bits 1 and 3) and 1 in the
  // high one (bit 0).
  const cas cases[] = {
      {down1, down1_again, "the traces agree: 1 exchange, 42 bytes", 0},
      {down1, down2, "exchange 1 (old mode): byte 7 of data block 0, from the unit: 0x6f 'o' in GOOD, 0x75 'u' in BAD: "
       "bit 1 of the low nibble, Select; bit 3 of the low nibble, nAck; bit 0 of the high nibble, nError", 1},
      {down1, down_new, "exchange 1: old mode in GOOD, new mode in BAD", 1},
      {up_f, down1, "exchange 1 (old mode): byte 3 of the header, from the PC: 0x52 'R' in GOOD, 0x57 'W' in BAD: bit 0, D0; bit 2, D2", 1},
      {up_f, up_g, "exchange 1 (old mode): byte 0 of the name field, from the PC: 0x46 'F' in GOOD, 0x47 'G' in BAD: bit 0, D0", 1},
      {up_f, up_h, "exchange 1 (old mode): byte 9 of data block 0, from the PC: 0x39 '9' in GOOD, 0x38 '8' in BAD: bit 0, D0", 1},
      {up_f, up_del, "exchange 1 (old mode): byte 9 of data block 0, from the PC: 0x39 '9' in GOOD, 0x7f in BAD: bit 1, "
                     "D1; bit 2, D2; bit 6, D6", 1},
      {up_f, up_long, "exchange 1 (old mode): byte 0 of the length field, from the PC: 0x0a in GOOD, 0x0b in BAD: bit 0, D0", 1},
      {down1, other_request,
       "exchange 1 (old mode): byte 0 of the name field of the request, from the PC: 0x46 'F' in GOOD, 0x47 'G' in BAD: bit 0, D0", 1},
      {down1, two_files, "exchange 1 (old mode): byte 0 of the name field of the request, from the PC: 0x46 'F' in GOOD, "
                         "0x3f '?' in BAD: bit 0, D0; bit 3, D3; bit 4, D4; bit 5, D5; bit 6, D6", 1},
      {down1, stalled,
       "exchange 1 (old mode): BAD ends after 20 bytes (timeout: receiving byte 4 of the file record, low nibble shown "
       "not seen after 1310720 reads); GOOD goes on with byte 4 of the file record, from the unit (0x46 'F')", 1},
      {up_twice, up_f, "exchange 2 (old mode): only in GOOD (its first byte 0 of the header, from the PC, 0x4b 'K'); "
                       "BAD has 1 exchange", 1},
  };
  for (const cas& c : cases) {
    // The report names the traces as they were given, so fixed names keep the scratch path out of
    // the table. Each pass reuses both names, and copy_file would fail on the second without
    // overwrite_existing.
    std::filesystem::copy_file(c.good, d / "GOOD", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(c.bad, d / "BAD", std::filesystem::copy_options::overwrite_existing);
    run_result r = diff("GOOD", "BAD");
    EXPECT_EQ(r.out, c.told + "\n") << c.good << " " << c.bad;
    EXPECT_EQ(r.status, c.status) << c.told;
    // A difference is a result, not an error: it goes to standard output, with status 1.
    EXPECT_EQ(r.err, "");
  }
  // The file count and a record of a download of two files.
  const std::string two_again = traced("down3b", {"--emulate=../u3", "--download=down/?.TXT", "1"});
  // H.TXT takes the place of G.TXT at the same size, so the file count and the second record's
  // length still agree and its name is the first to differ: 7 against 8 in the low nibble changes
  // all four lines.
  std::filesystem::remove(d / "u3/G.TXT");
  write_file(d / "u3/H.TXT", "h");
  const std::string other_second = traced("down5", {"--emulate=../u3", "--download=down/?.TXT", "1"});
  std::filesystem::remove(d / "u3/H.TXT");
  // With F.TXT alone the count is 1 against 2, an XOR of 3, hence bits 0 and 1. It is told first
  // because the count comes before any record.
  const std::string one_left = traced("down6", {"--emulate=../u3", "--download=down/?.TXT", "1"});
  EXPECT_EQ(diff(two_files, two_again).status, 0);
  EXPECT_EQ(diff(two_files, other_second).out,
            "exchange 1 (old mode): byte 4 of the file record of file 2, from the unit: 0x47 'G' in " + two_files +
                ", 0x48 'H' in " + other_second +
                ": bit 0 of the low nibble, nError; bit 1 of the low nibble, Select; bit 2 of the low nibble, PE; bit 3 "
                "of the low nibble, nAck\n");
  EXPECT_EQ(diff(two_files, one_left).out, "exchange 1 (old mode): byte 0 of the file count, from the unit: 0x02 in " +
                                               two_files + ", 0x01 in " + one_left +
                                               ": bit 0 of the low nibble, nError; bit 1 of the low nibble, Select\n");
}

// The same bytes, ended another way: a wait that ran out beside the same
// trace cut before that wait's reads. They differ.
TEST_F(trace_diff, the_same_bytes_ended_otherwise_differ) {
  const std::string stalled = traced("stall", {"--emulate=../u1", "--unit-stall=20", "--download=down/F.TXT", "1"});
  std::string cut = read_file(stalled);
  // Repeated reads share one trace line, so the last status line is the whole wait. The + 1 keeps
  // the newline that ends the line before it.
  cut.erase(cut.rfind("\nr 379 ") + 1);  // the wait that ran out: its run of reads
  write_file(d / "cut", cut);
  run_result r = diff(stalled, d / "cut");
  EXPECT_EQ(r.out, "exchange 1 (old mode): timeout: receiving byte 4 of the file record, low nibble shown not seen "
                   "after 1310720 reads in " + stalled + ", the trace ends before byte 4 of the file record in " +
                       d / "cut" + "\n");
  EXPECT_EQ(r.status, 1);
}

// Bad input: status 2 and the cause, as diff(1).
TEST_F(trace_diff, bad_input_is_status_2) {
  // A single control write is a valid trace, so the errors below come from the other file or from
  // the options.
  write_file(d / "good", "w 37a 04\n");
  write_file(d / "bad", "w 37a 04\nnot a line\n");
  run_result r = diff(d / "good", d / "bad");
  EXPECT_EQ(r.status, 2);
  // Lines are counted from 1, and the file at fault is named.
  EXPECT_EQ(r.err, "nelvo-trace: " + d / "bad" + ":2: not a line of a register trace\n");
  r = diff(d / "good", d / "missing");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: cannot read " + d / "missing" + ": No such file or directory\n");
  // Called directly, since diff() gives two traces every time.
  r = run_program({NELVO_TRACE_BIN, "--diff", d / "good"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: --diff: takes two traces, GOOD and BAD\n");
  // The second trace is malformed as well, yet the clash of options is what gets told.
  r = run_program({NELVO_TRACE_BIN, "--diff", "--vcd=x", d / "good", d / "bad"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: --vcd=x: does not go with --diff: one of them at a time\n");
  r = run_program({NELVO_TRACE_BIN, d / "good", d / "bad"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: one trace at a time; --diff compares two\n");
  // Traces without an exchange agree.
  r = diff(d / "good", d / "good");
  // A control write alone opens no exchange, and a count of 0 takes the plural, where 1 reads "1
  // exchange".
  EXPECT_EQ(r.out, "the traces agree: 0 exchanges, 0 bytes\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace nelvo::test
