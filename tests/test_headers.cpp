// The bytes of the headers, the length and name fields, and the file record.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_io.h"
#include "support.h"
#include "transfer/headers.h"

namespace nelvo::test {
namespace {

class headers : public ::testing::Test {
 protected:
  headers() : port_({unit_mode::old_mode}) { EXPECT_EQ(sync_header(), 0); }
  std::string sent() { return port_.bytes_taken(); }
  emulated_port port_;
};

TEST_F(headers, headers) {
  EXPECT_EQ(send_write_header(), 0);
  EXPECT_EQ(hex(sent()), "4B 58 37 52 00");
  port_.link.from_pc.clear();
  EXPECT_EQ(send_read_header(), 0);
  EXPECT_EQ(hex(sent()), "4B 58 37 57");
}

TEST_F(headers, the_length_goes_low_byte_first) {
  for (auto [length, bytes] : {std::pair{0, "00 00 00 00"}, std::pair{40000, "40 9C 00 00"},
                               std::pair{-2, "FE FF FF FF"}}) {
    port_.link.from_pc.clear();
    file_len = length;
    EXPECT_EQ(out_file_len(), 0);
    EXPECT_EQ(hex(sent()), bytes);
  }
}

TEST_F(headers, the_name_field_fills_each_part_with_spaces_from_its_first_zero) {
  struct cas {
    const char* file;
    const char* ext;
    const char* field;
  };
  const cas cases[] = {
      {"DEMO", ".BIN", "DEMO    BIN"}, {"A", ".H", "A       H  "},  {"ABCDEFGH", ".XYZ", "ABCDEFGHXYZ"},
      {"NAME", "", "NAME       "},     {"NAME", ".", "NAME       "}, {"", "", "           "},
  };
  for (const cas& c : cases) {
    port_.link.from_pc.clear();
    std::memset(file, 'x', sizeof file);  // what follows the zero is never sent
    std::memset(ext, 'y', sizeof ext);
    std::strcpy(file, c.file);
    std::strcpy(ext, c.ext);
    EXPECT_EQ(out_file_name(), 0);
    EXPECT_EQ(sent(), c.field) << c.file << c.ext;
  }
}

TEST(headers_failing, a_field_that_fails_on_its_third_byte_sends_two) {
  // The unit answers the header (5) and two bytes of the name field; the
  // third is written unanswered and the fourth never goes out.
  emulated_port p({unit_mode::new_mode, 0, 0, 5 + 2});
  com_mode = 1;
  ASSERT_EQ(sync_header(), 0);
  ASSERT_EQ(send_write_header(), 0);
  std::strcpy(file, "DEMO");
  std::strcpy(ext, ".BIN");
  EXPECT_EQ(out_file_name(), -1);
  EXPECT_EQ(p.link.from_pc, std::string("KX7R\0DE", 7));
  int data_writes = 0;
  for (const auto& a : p.writes_to(0x378)) data_writes += a.value == 'D' || a.value == 'E' || a.value == 'M';
  EXPECT_EQ(data_writes, 3);
}

TEST(headers_file_record, is_taken_apart_dropping_spaces_and_zeros) {
  struct cas {
    const char* bytes;  // 15 bytes
    int32_t length;
    const char* file;
    const char* ext;
  };
  const cas cases[] = {
      {"\x64\0\0\0SAVE    DAT", 100, "SAVE", "DAT"},
      {"\x40\x9c\0\0AB DE   TXT", 40000, "ABDE", "TXT"},
      {"\0\0\0\0NAME       ", 0, "NAME", ""},
      {"\0\0\0\x80" "A\0B\0    \0X\0", INT32_MIN, "AB", "X"},
      {"\xff\xff\xff\x7f" "ABCDEFGHIJK", INT32_MAX, "ABCDEFGH", "IJK"},
  };
  for (const cas& c : cases) {
    take_file_record(reinterpret_cast<const uint8_t*>(c.bytes));
    EXPECT_EQ(file_len, c.length);
    EXPECT_STREQ(file, c.file);
    EXPECT_STREQ(ext, c.ext);
  }
}

}  // namespace
}  // namespace nelvo::test
