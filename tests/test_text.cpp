// The signal-safe number writers: their digits, and the end of the room.
#include <gtest/gtest.h>

#include <string>

#include "text/grouped.h"
#include "text/numbers.h"

namespace nelvo {
namespace {

TEST(text_numbers, are_written_as_a_person_reads_them) {
  for (long long value : {0LL, 7LL, 999LL, 1000LL, 65536LL, 1310720LL, 999999999LL, -1234567LL, LLONG_MAX}) {
    char room[32];
    EXPECT_EQ(std::string(room, text::put_grouped(room, room + sizeof room, value)), text::grouped(value));
  }
  char room[32];
  EXPECT_EQ(std::string(room, text::put_number(room, room + sizeof room, 5, 3)), "005");
  EXPECT_EQ(std::string(room, text::put_number(room, room + sizeof room, LLONG_MIN)), "-9223372036854775808");
  EXPECT_EQ(std::string(room, text::put_digits(room, room + sizeof room, 0x37a, 16)), "37a");
  EXPECT_EQ(std::string(room, text::put_digits(room, room + sizeof room, 0, 16, 2)), "00");
}

TEST(text_numbers, stop_at_the_end_of_their_room) {
  char room[8] = "-------";
  char* end = text::put(room, room + 4, "nelvo: ");
  end = text::put_grouped(end, room + 4, 1310720);
  EXPECT_EQ(end, room + 4);
  EXPECT_EQ(std::string(room, 8), std::string("nelv---\0", 8));
  // More leading zeros than any number has: as many as the digits' room.
  char wide[64];
  EXPECT_EQ(text::put_digits(wide, wide + sizeof wide, 1, 10, 100) - wide, 24);
}

}  // namespace
}  // namespace nelvo
