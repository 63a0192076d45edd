// Uploads and downloads through the built program against the emulated
// unit: console text, status, the bytes on the wire and the files on both
// sides.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "console_texts.h"
#include "console/entry.h"
#include "port/port.h"
#include "port/io_direct.h"
#include "support.h"

namespace nelvo::test {
namespace {

// A PC directory (pc/) and the unit's storage (unit/) side by side, empty.
class e2e_transfer : public ::testing::Test, public transfer_place {
 protected:
  // Googletest builds a new fixture object for each test, so each one starts from this constructor
  // with no files and has to write those it needs.
  e2e_transfer() : transfer_place(files::none) {}
};

// Checks the whole layout of an upload: 20 bytes of header and fields, then the file's bytes
// unchanged. 40000 bytes need two blocks of at most 32768, hence two dots.
TEST_F(e2e_transfer, upload_of_demo_bin_puts_40020_bytes_on_the_wire) {
  std::string data = pattern_bytes(40000);
  write_file(d / "pc/DEMO.BIN", data);
  run_result r = nelvo({}, {"1", "DEMO.BIN"});
  EXPECT_EQ(r.out, start_text + "DEMO.BIN => transfer ..\n");
  EXPECT_EQ(r.status, 0);
  std::string wire = bytes_sent(trace());
  // Stops the test on a wrong size, since the substr calls below throw when the wire holds fewer
  // than 20 bytes.
  ASSERT_EQ(wire.size(), 40020u);
  // Four header bytes and a 0x00, then the length with its low byte first (40 9C 00 00 is 0x9C40,
  // 40000), then the name padded with blanks to 8 and the extension of 3: 4 + 1 + 4 + 11 = 20.
  EXPECT_EQ(hex(wire.substr(0, 20)), "4B 58 37 52 00 40 9C 00 00 44 45 4D 4F 20 20 20 20 42 49 4E");
  // Compared inside EXPECT_TRUE so that a failure doesn't print 40000 bytes twice.
  EXPECT_TRUE(wire.substr(20) == data);
  EXPECT_TRUE(read_file(d / "unit/DEMO.BIN") == data);
}

// The file is stored under the name in the unit's record, not the one asked for: DEMO.BIN is
// requested, SAVE.DAT arrives and is written. Only the directory comes from the request.
TEST_F(e2e_transfer, download_requested_as_c_down_demo_bin_answered_by_save_dat) {
  std::filesystem::create_directories(d / "pc/DOWN");
  std::string data = pattern_bytes(100, 7);
  // What a download receives: one byte with the number of files, then for each file a 15-byte
  // record (length, name, extension) and its data. Here that is 1 + 15 + 100 bytes.
  std::string answer = "\x01" + record(100, "SAVE", "DAT") + data;
  run_result r = nelvo({"--drive=C:" + d / "pc", reply(answer)}, {"1", "/C:\\DOWN\\DEMO.BIN"});
  EXPECT_EQ(r.out, start_text + "total file=1\nC:\\DOWN\\SAVE.DAT <= recive .\n");
  EXPECT_EQ(r.status, 0);
  // A request is 15 bytes: four header bytes, whose last differs from an upload's (57, not 52),
  // and the padded name. Drive and directory stay on the PC side and don't go over the wire.
  EXPECT_EQ(hex(bytes_sent(trace())), "4B 58 37 57 44 45 4D 4F 20 20 20 20 42 49 4E");
  EXPECT_TRUE(bytes_received(trace()) == answer);
  EXPECT_TRUE(read_file(d / "pc/DOWN/SAVE.DAT") == data);
}

// Sizes on both sides of the 32768-byte block limit. A dot stands for each block begun, so 32768
// gives one, 32769 two, 65536 still two and 65537 three; an empty file gives none.
TEST_F(e2e_transfer, block_edges_both_ways) {
  struct cas {
    size_t size;
    const char* dots;
  };
  for (cas c : {cas{0, ""}, cas{1, "."}, cas{32767, "."}, cas{32768, "."}, cas{32769, ".."},
                cas{40000, ".."}, cas{65536, ".."}, cas{65537, "..."}}) {
    std::string data = pattern_bytes(c.size, unsigned(c.size));
    write_file(d / "pc/EDGE.DAT", data);
    // The word is typed in lower case, while the console text and the name at the unit are in
    // upper case.
    run_result up = nelvo({}, {"1", "edge.dat"});
    EXPECT_EQ(up.out, start_text + "EDGE.DAT => transfer " + c.dots + "\n") << c.size;
    EXPECT_EQ(up.status, 0);
    EXPECT_EQ(bytes_sent(trace()).size(), 20 + c.size);
    // The download below fetches this very file, so the test stops here if the upload didn't store
    // it whole.
    ASSERT_TRUE(read_file(d / "unit/EDGE.DAT") == data) << c.size;
    // After the last strobe, the strobe state read back and one read that
    // shows the answer: the last byte is awaited once.
    std::string t = trace();
    // rfind gives the newline before the last write line, + 1 steps onto that line, and the find
    // from there gives its end. What remains is the trace after the last write.
    std::string after_last_write = t.substr(t.find('\n', t.rfind("\nw ") + 1) + 1);
    // Exactly one line may be left, with both reads folded into it by the \" *2\" at its end. A
    // second wait for the last byte would add reads and change the count or the number of lines.
    EXPECT_TRUE(after_last_write.starts_with("r 37a ") && after_last_write.ends_with(" *2\n") &&
                std::count(after_last_write.begin(), after_last_write.end(), '\n') == 1)
        << c.size << ": " << after_last_write;

    std::filesystem::create_directories(d / "pc/back");
    run_result down = nelvo({}, {"1", "/back\\edge.dat"});
    EXPECT_EQ(down.out,
              start_text + "total file=1\nBACK\\EDGE.DAT <= recive " + c.dots + "\n") << c.size;
    EXPECT_EQ(down.status, 0);
    // The count byte, the 15-byte record and the data; the 15 bytes of the request go the other
    // way and aren't counted.
    EXPECT_EQ(bytes_received(trace()).size(), 1 + 15 + c.size);
    EXPECT_TRUE(read_file(d / "pc/back/EDGE.DAT") == data) << c.size;
  }
}

// Breaks an upload at each stage and checks the message, the status and how far the bytes got.
// With --unit-stall=N the unit takes N bytes and leaves the next one unanswered, so N + 1 bytes
// are on the wire: a stall of 5 gives 6.
TEST_F(e2e_transfer, upload_failures) {
  write_file(d / "pc/DEMO.BIN", pattern_bytes(40000));
  write_file(d / "pc/EMPTY.BIN", "");
  struct cas {
    const char* name;
    std::vector<std::string> options;
    const char* word;
    std::string shown;
    // 0 means the upload ended before any contact, as with a file that isn't found. The wildcard
    // case gives 5: the header and its 0x00 go out before the file is opened, so the unit has been
    // contacted by then.
    size_t wire;  // bytes written to the data lines as bytes
  };
  // The pair in brackets is the block and the position in it, in hex. A missing answer is noticed
  // when the next byte is due: with 100 bytes of the second block out, it shows 1:64, 0x64 being
  // 100. After the final byte no other is due, so its own position shows: 40000 - 32768 - 1 =
  // 7231, 0x1c3f. A stall of 19 leaves the last byte of the name unanswered: DEMO.BIN reports it
  // at its first data byte as 0:0, while EMPTY.BIN has no data and reports the name field.
  const cas cases[] = {
      {"no_file", {}, "NONE.BIN", "file not found!!!\a\n", 0},
      {"header", {"--unit-stall=0"}, "DEMO.BIN", "Header com. error!\a\n", 1},
      {"wildcard_found_but_not_opened", {}, "DEMO.*", "DEMO.* => ", 5},
      {"length_field", {"--unit-stall=5"}, "DEMO.BIN",
       "DEMO.BIN => transfer File length com. error!\a\n", 6},
      {"name_field", {"--unit-stall=11"}, "DEMO.BIN",
       "DEMO.BIN => transfer File name com. error!\a\n", 12},
      {"second_block_after_100_bytes", {"--unit-stall=32887"}, "DEMO.BIN",
       "DEMO.BIN => transfer ..(1:64)\n", 20 + 32768 + 100},
      {"first_block_not_one_byte", {"--unit-stall=19"}, "DEMO.BIN",
       "DEMO.BIN => transfer .(0:0)\n", 20},
      // The last byte goes out but is never taken: awaited after the blocks.
      {"last_byte_never_taken", {"--unit-stall=40019"}, "DEMO.BIN",
       "DEMO.BIN => transfer ..(1:1c3f)\n", 40020},
      {"last_byte_of_an_empty_file", {"--unit-stall=19"}, "EMPTY.BIN",
       "EMPTY.BIN => transfer File name com. error!\a\n", 20},
  };
  for (const cas& c : cases) {
    run_result r = nelvo(c.options, {"1", c.word});
    EXPECT_EQ(r.out, start_text + c.shown) << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(bytes_sent(trace()).size(), c.wire) << c.name;
    // A broken upload leaves no partial file in the unit's storage.
    EXPECT_FALSE(exists(d / "unit/DEMO.BIN")) << c.name;
    EXPECT_FALSE(exists(d / "unit/EMPTY.BIN")) << c.name;
  }
}

// The console shows the full path in upper case, but the unit gets the bare name. The typed path
// is also matched against Games and demo.bin whatever their case.
TEST_F(e2e_transfer, an_upload_names_only_its_name_and_extension) {
  std::filesystem::create_directories(d / "pc/Games");
  write_file(d / "pc/Games/demo.bin", "12345");
  run_result r = nelvo({"--drive=C:" + d / "pc"}, {"1", "c:\\games\\demo.bin"});
  EXPECT_EQ(r.out, start_text + "C:\\GAMES\\DEMO.BIN => transfer .\n");
  // The name field starts at 9, after the header's 4 bytes, the 0x00 and the 4 bytes of length.
  EXPECT_EQ(bytes_sent(trace()).substr(9, 11), "DEMO    BIN");
  EXPECT_EQ(read_file(d / "unit/DEMO.BIN"), "12345");
}

// The console as a read that gives nothing leaves it (no message); the
// cause on standard error, the status a failure's.
TEST_F(e2e_transfer, a_file_shorter_than_its_size_is_an_error) {
  // A kernel attribute file: its size says 4096, its read gives a line.
  const char* path = "S:\\KERNEL\\MM\\TRANSPARENT_HUGEPAGE\\ENABLED";
  // The test depends on a file the kernel provides, so it is skipped on machines without it.
  if (!exists("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no such file here";
  run_result r = nelvo({"--drive=S:/sys"}, {"1", path});
  // One dot appears although the read falls short: the block is announced before the file turns
  // out to end early.
  EXPECT_EQ(r.out, start_text + path + " => transfer .\n");
  EXPECT_EQ(r.err, "nelvo: /sys/kernel/mm/transparent_hugepage/enabled: it ended before the 4096 bytes it had when it "
                   "was found\n");
  EXPECT_EQ(r.status, 255);
}

// Breaks a download at each stage. Here --unit-stall=N counts the bytes of both directions
// together: 15 of the request, 1 for the count, 15 for the record, then data.
TEST_F(e2e_transfer, download_failures) {
  std::filesystem::create_directories(d / "pc/down");
  write_file(d / "unit/ONE.DAT", pattern_bytes(40000));
  struct cas {
    const char* name;
    std::vector<std::string> options;
    // An empty string can't stand for a reply of one zero byte, so count_0 builds that one with an
    // explicit length; a literal \"\\0\" would be taken as empty and select the unit's files.
    std::string reply;  // "" for the files of the unit
    const char* word;
    std::string shown;
  };
  // Where the stalls fall: 14 leaves the last request byte unanswered, which shows when the
  // direction is switched; 15 gives no file count; 20 gives the count and 4 bytes of the record;
  // 131 is 31 + 100, inside the first block; 32800 is 31 + 32768 + 1, one byte into the second, so
  // one dot is already shown. The two open errors and the length with its top bit set come before
  // any data is stored.
  const cas cases[] = {
      {"empty_request", {}, "", "/", ""},
      {"header", {"--unit-stall=0"}, "", "/down\\one.dat", "Header com. error!\a\n"},
      {"request_name_field", {"--unit-stall=4"}, "", "/down\\one.dat", "File name com. error!\a\n"},
      {"switch_to_receiving", {"--unit-stall=14"}, "", "/down\\one.dat", "Sync busy error!\a\n"},
      {"file_count", {"--unit-stall=15"}, "", "/down\\one.dat", "communication error !!!\a\n"},
      {"count_0", {}, std::string(1, '\0'), "/down\\one.dat", "total file=0\nno data recive\n"},
      {"no_match", {}, "", "/down\\two.dat", "total file=0\nno data recive\n"},
      {"file_record", {"--unit-stall=20"}, "", "/down\\one.dat",
       "total file=1\nrecive 15 bytes communication error !!!\a\n"},
      {"record_cut_short", {}, "\x01" + record(5, "CUT", "DAT").substr(0, 9), "/down\\x",
       "total file=1\nrecive 15 bytes communication error !!!\a\n"},
      {"backslash_in_name", {}, "\x01" + record(1, "A\\B", "DAT") + "x", "/down\\x",
       "total file=1\nDOWN\\A\\B.DAT <= recive open error !!!\a\n"},
      {"no_such_directory", {}, "", "/nodir\\one.dat",
       "total file=1\nNODIR\\ONE.DAT <= recive open error !!!\a\n"},
      {"data_block", {"--unit-stall=131"}, "", "/down\\one.dat",
       "total file=1\nDOWN\\ONE.DAT <= recive write error !!!\a\n"},
      {"second_block", {"--unit-stall=32800"}, "", "/down\\one.dat",
       "total file=1\nDOWN\\ONE.DAT <= recive .write error !!!\a\n"},
      {"top_bit_length", {}, "\x01" + record(0x80000000u, "BIG", "DAT"), "/down\\x",
       "total file=1\nDOWN\\BIG.DAT <= recive file length error !!!\a\n"},
  };
  for (const cas& c : cases) {
    std::vector<std::string> options = c.options;
    // With no reply of its own, a case is answered from unit/, where only ONE.DAT exists.
    if (!c.reply.empty()) options.push_back(reply(c.reply));
    run_result r = nelvo(options, {"1", c.word});
    EXPECT_EQ(r.out, start_text + c.shown) << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
    // Only the two cases that fail within the data leave an entry in the directory; the others
    // must leave it empty. The condition as a whole picks between 1 and 0, since || binds tighter
    // than ?:.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}),
              std::string(c.name) == "data_block" || std::string(c.name) == "second_block" ? 1 : 0)
        << c.name;
    // Emptied after each case so that what a broken download leaves isn't counted for the next
    // one.
    std::filesystem::remove_all(d / "pc/down");
    std::filesystem::create_directories(d / "pc/down");
  }
}

// A unit that stops between the two nibbles of a byte: the wait for the
// high one runs out, and it is named so.
TEST_F(e2e_transfer, a_wait_for_the_high_nibble_is_named_so) {
  write_file(d / "unit/A.TXT", "a");
  std::filesystem::create_directories(d / "pc/down");
  // The stall hits the first byte the unit sends, the file count, so none of its 1 byte is
  // complete.
  run_result r = nelvo({"--unit-nibble-stall=1"}, {"1", "/down\\a.txt"});
  EXPECT_EQ(r.out, start_text + "communication error !!!\a\n");
  EXPECT_EQ(r.err, "nelvo: download of DOWN\\A.TXT: the file count: 0 of 1 byte came; the wait for \"high nibble "
                   "shown\" (Busy high) missed 1,310,720 reads; " +
                       check_advice(" --emulate=" + d / "unit --unit-nibble-stall=1") + "\n");
  EXPECT_EQ(r.status, 255);
}

// A lone slash names nothing to fetch: no message, but the status of a failure.
TEST_F(e2e_transfer, an_empty_request_contacts_no_unit) {
  run_result r = nelvo({}, {"1", "/"});
  EXPECT_EQ(r.out, start_text);
  EXPECT_EQ(r.status, 255);
  // The single write goes to the control port, 0x37a. Nothing is put on the data lines, so no
  // header reaches the unit.
  EXPECT_EQ(writes(trace()), std::vector<std::string>{"w 37a 04"});
}

// A failure in a later file must not harm files already received, nor the older copy it was about
// to replace.
TEST_F(e2e_transfer, a_stall_in_the_second_file_keeps_the_first_whole_and_the_old_second) {
  std::filesystem::create_directories(d / "pc/down");
  std::string a = pattern_bytes(40000, 1), b = pattern_bytes(50000, 2);
  write_file(d / "unit/A.DAT", a);
  write_file(d / "unit/B.DAT", b);
  write_file(d / "pc/down/b.dat", "earlier copy");
  // The request, the count, A's record and data, B's record, B's first block, and 10 bytes of its
  // second: 72824 in all. One dot is therefore shown for B before the error.
  size_t stall = 15 + 1 + 15 + 40000 + 15 + 32768 + 10;
  run_result r = nelvo({"--unit-stall=" + std::to_string(stall)}, {"1", "/down\\*.dat"});
  EXPECT_EQ(r.out, start_text + "total file=2\nDOWN\\A.DAT <= recive ..\nDOWN\\B.DAT <= recive .write error !!!\a\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(read_file(d / "pc/down/A.DAT") == a);
  EXPECT_EQ(read_file(d / "pc/down/b.dat"), "earlier copy");
  // The old copy is found as b.dat although the record says B.DAT; no second file in upper case
  // may appear beside it, nor a partial one, which the count of 2 below confirms.
  EXPECT_FALSE(exists(d / "pc/down/B.DAT"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 2);
}

// Names from the unit are checked before a file is created, so a bad one ends as an open error
// with nothing in the directory. The last name is all blanks, which leaves no name at all.
TEST_F(e2e_transfer, names_a_dos_file_system_could_not_hold_are_refused) {
  for (std::string name : std::vector<std::string>{"A.B", "A/B", "A:B", "A*", "A?B", "<>", "A|B", "A+B", "A,B", "A;B", "A=B",
                           "[A]", std::string("A\x01"), std::string("A\x7f"), std::string(8, ' ')}) {
    std::filesystem::create_directories(d / "pc/down");
    run_result r = nelvo({reply(std::string("\x01") + record(1, name, "DAT") + "x")}, {"1", "/down\\x"});
    EXPECT_TRUE(r.out.ends_with("<= recive open error !!!\a\n")) << name << ": " << r.out;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 0) << name;
  }
  // Every such byte in the extension too.
  std::string refused = "./\\:*?\"<>|+,;=[]";
  // Adds the control bytes 0x01 to 0x1F, and 0x7F follows. A blank isn't in the list because it is
  // the padding of a short field.
  for (int c = 1; c < 0x20; ++c) refused += char(c);
  refused += '\x7f';
  for (char c : refused) {
    std::filesystem::create_directories(d / "pc/down");
    // The byte stands in the middle of a full three-character extension, so it can't be mistaken
    // for padding. The std::string around \"D\" is needed: adding a char to a literal would move a
    // pointer.
    run_result r = nelvo({reply(std::string("\x01") + record(1, "A", std::string("D") + c + "T") + "x")},
                         {"1", "/down\\x"});
    EXPECT_TRUE(r.out.ends_with("<= recive open error !!!\a\n")) << int(c) << ": " << r.out;
    EXPECT_EQ(r.status, 255) << int(c);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 0) << int(c);
  }
}

// A name with bytes above 0x7E is refused too, said with why: nelvo shows
// it escaped, but every later tool would show it raw.
TEST_F(e2e_transfer, names_with_bytes_above_0x7e_are_refused) {
  // The second literal is split because 2 is a hex digit: in one piece, the escape \\x9b would run
  // on into it.
  for (std::string name : {std::string("\xe2\x80\xae" "TXT"), std::string("A\x9b" "2J"), std::string("CAF\x82")}) {
    std::filesystem::create_directories(d / "pc/down");
    run_result r = nelvo({reply(std::string("\x01") + record(1, name, "DAT") + "x")}, {"1", "/down\\x"});
    EXPECT_TRUE(r.out.ends_with("<= recive open error !!!\a\n")) << r.out;
    EXPECT_NE(r.err.find(": a name with bytes above 0x7E, from the unit"), std::string::npos) << r.err;
    // The set holds each high byte used in the three names, so none of them may reach standard
    // error unescaped.
    EXPECT_EQ(r.err.find_first_of("\x80\x82\x9b\xae\xe2"), std::string::npos) << "raw in: " << r.err;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "pc/down"), {}), 0);
  }
}

// Three unusual records in one download: a blank inside a name is dropped (AB DE becomes ABDE), a
// blank extension leaves out the dot, and a length of 0 has no data, so the next record would
// follow at once.
TEST_F(e2e_transfer, record_edge_cases) {
  std::filesystem::create_directories(d / "pc/down");
  std::string answer = "\x03" + record(2, "AB DE", "TXT") + "ab" + record(3, "NOEXT", "   ") + "xyz" +
                       record(0, "EMPTY", "DAT");
  // An empty file must still replace an existing one, so this text has to be gone afterwards.
  write_file(d / "pc/down/EMPTY.DAT", "to be emptied");
  run_result r = nelvo({reply(answer)}, {"1", "/down\\x"});
  EXPECT_EQ(r.out, start_text + "total file=3\nDOWN\\ABDE.TXT <= recive .\nDOWN\\NOEXT <= recive .\n"
                                "DOWN\\EMPTY.DAT <= recive \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "pc/down/ABDE.TXT"), "ab");
  EXPECT_EQ(read_file(d / "pc/down/NOEXT"), "xyz");
  EXPECT_EQ(read_file(d / "pc/down/EMPTY.DAT"), "");
}

// After a download of enough bytes, a nibble line that showed one level in
// every nibble is said once on standard error, the console's texts and the
// status as they are; fewer bytes tell nothing, nor does a sound cable.
TEST_F(e2e_transfer, a_nibble_line_that_never_moved_is_said_after_a_download) {
  // With nAck held low a length could arrive changed, and the download would then expect another
  // number of bytes. 5120 is 0x1400, which comes through the same.
  write_file(d / "unit/BIG.DAT", pattern_bytes(5120, 7));  // a length that nAck has no bit of
  write_file(d / "unit/SMALL.DAT", pattern_bytes(100, 8));
  std::filesystem::create_directories(d / "pc/down");
  const std::string told = ": a held line, or files of that kind; nelvo --check --round-trip proves the cable\n";
  struct cas {
    std::vector<std::string> options;
    std::string request, err;
  };
  // A byte crosses as two nibbles. Both files make 1 + (15 + 5120) + (15 + 100) = 5251 bytes, or
  // 10,502 nibbles. The last case fetches SMALL.DAT alone: 116 bytes, 232 nibbles, too few to say
  // anything about the line.
  const cas cases[] = {
      {{}, "/down\\*.dat", ""},
      {{"--cable-stuck=nAck=0"}, "/down\\*.dat",
       "nelvo: download of DOWN\\*.DAT: nAck was low in all 10,502 nibbles" + told},
      {{"--cable-stuck=nAck=0"}, "/down\\s*.dat", ""},
  };
  for (const cas& c : cases) {
    run_result r = nelvo(c.options, {"1", c.request});
    EXPECT_EQ(r.err, c.err) << c.request;
    EXPECT_EQ(r.status, 0) << c.request;
    // Holds for each case, since both files fit in one block and whichever comes last ends with
    // one dot.
    EXPECT_TRUE(r.out.ends_with(" <= recive .\n")) << r.out;
  }
}

// The count travels as one byte, so 0xFF is its highest value. It must be read as 255, not as a
// negative number.
TEST_F(e2e_transfer, a_count_of_255_is_the_most_one_download_announces) {
  std::filesystem::create_directories(d / "pc/down");
  std::string answer = "\xff", shown = "total file=255\n";
  for (int i = 0; i < 255; ++i) {
    // Each file holds its own number as its single byte, so a slip of one byte in the stream would
    // show. F254 must hold 0xFE.
    answer += record(1, std::string("F") + std::to_string(i), "") + char(i);
    shown += "DOWN\\F" + std::to_string(i) + " <= recive .\n";
  }
  run_result r = nelvo({reply(answer)}, {"1", "/down\\"});
  EXPECT_EQ(r.out, start_text + shown);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(d / "pc/down/F254"), "\xfe");
}

// Existing names on disk are reused as they are spelled: demo.bin is read for DEMO.BIN, and Down
// receives the download without a new DOWN beside it.
TEST_F(e2e_transfer, names_are_found_whatever_their_case) {
  write_file(d / "pc/demo.bin", "lower case on disk");
  std::filesystem::create_directories(d / "pc/Down");
  run_result r = run_nelvo({"--emulate=" + d / "unit"}, "demo.bin /down\\ q\n", d / "pc");
  EXPECT_EQ(r.out, one_port + banner +
                       prompt + "DEMO.BIN => transfer .\n" + prompt +
                       "total file=1\nDOWN\\DEMO.BIN <= recive .\n" + prompt);
  EXPECT_EQ(read_file(d / "pc/Down/DEMO.BIN"), "lower case on disk");
  EXPECT_FALSE(exists(d / "pc/DOWN"));
}

// Two uploads in one session: the second starts from nothing the first
// left, its header's fifth byte 0x00 whatever the buffer held, and its
// blocks counted from 0.
TEST_F(e2e_transfer, an_upload_after_another_starts_afresh) {
  write_file(d / "pc/A.TXT", "12345678");
  write_file(d / "pc/B.TXT", "b");
  run_result r = nelvo({}, {}, "a.txt b.txt\nq\n");
  EXPECT_EQ(read_file(d / "unit/B.TXT"), "b");
  EXPECT_EQ(r.out, one_port + banner + prompt + "A.TXT => transfer .\n" + prompt + "B.TXT => transfer .\n" + prompt);
  // A stall of the second alone: 20 bytes of header and fields before the
  // data, 8 bytes of A, 60 of B's 100 taken, the 61st never answered.
  std::filesystem::remove(d / "unit/A.TXT");
  write_file(d / "pc/B.TXT", std::string(100, 'b'));
  // The unit's count starts again with each upload. A needs 20 + 8 = 28 bytes and passes; B stops
  // after 20 + 60 = 80. Its 61st byte is out but unanswered, and the next position is shown: 0x3d
  // is 61.
  r = nelvo({"--unit-stall=80"}, {}, "a.txt b.txt\nq\n");
  EXPECT_EQ(r.out, one_port + banner + prompt + "A.TXT => transfer .\n" + prompt + "B.TXT => transfer .(0:3d)\n" +
                       prompt);
}

// The mode found by the first upload is kept for the session: the second one goes through without
// a spinner step, and the prompt has changed.
TEST_F(e2e_transfer, the_prompt_shows_new_mode_after_a_new_mode_unit_was_found) {
  write_file(d / "pc/A.TXT", "a");
  write_file(d / "pc/B.TXT", "b");
  run_result r = run_nelvo({"--emulate=" + d / "unit", "--unit=new"}, "a.txt b.txt\nq\n", d / "pc");
  // The first attempt (old mode) fails: one spinner step, then new mode.
  EXPECT_EQ(r.out, one_port + banner +
                       prompt + "/\bA.TXT => transfer .\n" + new_mode_prompt +
                       "B.TXT => transfer .\n" + new_mode_prompt);
  EXPECT_EQ(read_file(d / "unit/B.TXT"), "b");
}

}  // namespace
}  // namespace nelvo::test

namespace nelvo::test {
namespace {

// Runs the program on a machine with no port and compares the full advice it gives for each choice
// of backend.
TEST(e2e_transfer_backends, without_a_port_the_program_says_what_it_tried) {
  // Any of these paths could let the program reach a port, and the expected texts would no longer
  // hold.
  if (exists("/dev/mem") || exists("/dev/parport0") || exists("/proc/sys/dev/parport/parport0"))
    GTEST_SKIP() << "this machine has a way to a port";
  scratch_dir d;
  run_result r = run_nelvo({}, "", d.path());
  EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.err.starts_with("nelvo: no printer port can be reached: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  r = run_nelvo({"--direct", "1", "x"}, "", d.path());
  EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n");
  EXPECT_EQ(r.status, 255);
  // --ports is offered only where direct I/O may be had.
  std::string why;
  // Shared by --direct and the automatic choice, which puts its own words in front. The last part
  // depends on whether this machine permits direct port access, so the test asks the same
  // function; the reason it returns in why isn't used.
  const std::string no_table =
      "the firmware's table cannot be read: there is no /dev/mem; the kernel lists no printer "
      "port: load its driver (modprobe parport_pc; for a card at an address it does not probe, "
      "modprobe parport_pc io=0xADDR)" +
      std::string(direct_io_allowed(usual_port, why) ? ", or name the port with --ports=0xADDR,0,0,0" : "");
  EXPECT_EQ(r.err, "nelvo: " + no_table + "\n");
  r = run_nelvo({}, "", d.path());
  EXPECT_EQ(r.err, "nelvo: no printer port can be reached: " + no_table + "\n");
  // ppdev with no port in the kernel's table says so after the texts.
  r = run_nelvo({"--ppdev"}, "", d.path());
  EXPECT_EQ(r.err,
            "nelvo: the kernel lists no printer port: load its driver (modprobe parport_pc; for a "
            "card at an address it does not probe, modprobe parport_pc io=0xADDR)\n");
  EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n");
  EXPECT_EQ(r.status, 255);
}

// With no way to a port, every backend prints the program's own texts
// first (the empty listing, the banner, the no-port line), then what it
// tried; status 255.
TEST(e2e_transfer_backends, without_a_port_the_texts_come_first_then_the_cause) {
  scratch_dir d;
  // Both streams go into one string here, which is what makes their order visible.
  run_result r = run_nelvo({"--emulate=missing", "1", "x"}, "", d.path(), {.err_into_out = true});
  EXPECT_EQ(r.out, "\n" + banner + "no printer port can be use !!!\n" +
                       "nelvo: cannot use missing as the unit's storage: No such file or directory; give an existing "
                       "directory to --emulate\n");
  EXPECT_EQ(r.status, 255);
  // The real backends on a made-up machine with no port at all.
  host_paths paths;
  // None of these paths is created in the scratch directory, so each way to a port is absent
  // whatever the real machine has.
  paths.mem = d / "no-mem";
  paths.parport = d / "parport";
  paths.dev = d / "dev";
  paths.pci = d / "pci";
  // Always grants port access, so the advice about --ports belongs to the expected text on every
  // machine, unlike in the test above.
  paths.port_io_allowed = [](uint16_t, std::string&) { return true; };
  const std::string no_table = "the firmware's table cannot be read: there is no " + d / "no-mem" +
                               "; the kernel lists no printer port: load its driver (modprobe parport_pc; for a card "
                               "at an address it does not probe, modprobe parport_pc io=0xADDR), or name the port "
                               "with --ports=0xADDR,0,0,0";
  struct cas {
    backend_kind use;
    std::string why;
  };
  const cas cases[] = {
      {backend_kind::direct, no_table},
      {backend_kind::ppdev, "the kernel lists no printer port: load its driver (modprobe parport_pc; for a card at an "
                       "address it does not probe, modprobe parport_pc io=0xADDR)"},
      {backend_kind::automatic, "no printer port can be reached: " + no_table},
  };
  for (const cas& c : cases) {
    // These cases call run_transfers inside the test process instead of starting the program, so
    // the port state of one case has to be cleared before the next.
    reset_port_state();
    host_options o;
    o.use = c.use;
    // Writable arrays, because argv holds pointers to non-const char; the list ends in a null
    // pointer as main's does.
    char program[] = "nelvo", port[] = "1", word[] = "x";
    char* argv[] = {program, port, word, nullptr};
    // Googletest allows one capture of each stream at a time, so both are ended by the GetCaptured
    // calls below before the next pass begins. The streams are kept apart here, so their order is
    // not checked in this part.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_transfers(o, paths, {1, 2}, argv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + banner + "no printer port can be use !!!\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nelvo: " + c.why + "\n");
    EXPECT_EQ(status, 255);
  }
}

}  // namespace
}  // namespace nelvo::test
