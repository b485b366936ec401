// Rescue-copy maps: which ranges count as unreadable, and reads through them.
#include <gtest/gtest.h>

#include "sources/RescueMap.h"
#include "tests/support/MemoryDevice.h"

namespace {

using kovra::sources::ByteRange;
using kovra::sources::CRescueMappedDevice;
using kovra::sources::ParseRescueMap;

// A map as the copy writes it part-way through: finished, bad, non-trimmed, non-scraped and untried blocks.
const char* const kMap =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# Command line: ddrescue /dev/sdb card.img card.map\n"
    "# current_pos  current_status  current_pass\n"
    "0x00003000     ?               1\n"
    "#      pos        size  status\n"
    "0x00000000  0x00001000  +\n"
    "0x00001000  0x00000200  -\n"
    "0x00001200  0x00000200  *\n"
    "0x00001400  0x00000C00  +\n"
    "0x00002000  0x00000400  /\n"
    "0x00002400  0x00000C00  +\n"
    "0x00003000  0x00001000  ?\n";

// Each merged range is checked by its start and, for the joined blocks, its length: the bad block
// ends at 0x1000 + 0x200 = 0x1200, where the non-trimmed one starts, so they become one range of
// 0x400. The finished block at 0x2400 keeps the ranges at 0x2000 and 0x3000 apart.
TEST(RescueMap, EveryBlockNotFinishedIsUnreadableAndNeighboursMerge) {
  std::vector<ByteRange> bad;
  std::string error;
  ASSERT_TRUE(ParseRescueMap(kMap, bad, error)) << error;
  ASSERT_EQ(bad.size(), 3u);
  EXPECT_EQ(bad[0].m_nStart, 0x1000u);
  EXPECT_EQ(bad[0].m_nLength, 0x400u);  // "-" and "*" side by side
  EXPECT_EQ(bad[1].m_nStart, 0x2000u);
  EXPECT_EQ(bad[2].m_nStart, 0x3000u);
  EXPECT_EQ(bad[2].m_nLength, 0x1000u);
}

TEST(RescueMap, TextsThatAreNotMapsAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    // Part of the expected message, searched for anywhere in the error text.
    const char* why;
  };
  for (const Case c : {Case{"", "no blocks"}, Case{"0x0 ? 1\n", "no blocks"},
                       Case{"hello world\n0x0 0x10 +\n", "line 1"},
                       Case{"0x0 ? 1\n0x0 0x10 x\n", "line 2"},
                       Case{"0x0 ? 1\n0x0 0x10\n", "line 2"},
                       Case{"0x0 ? 1\n0xFFFFFFFFFFFFFFFF 0x10 -\n", "line 2"},
                       Case{"0x0 ? 1\n0x0 zz +\n", "line 2"},
                       // A sign would wrap: "-0x200" read as 2^64 - 512 made every read fail.
                       Case{"0x0 + 1\n0x00000000 -0x200 -\n", "line 2"},
                       Case{"0x0 + 1\n-0x200 0x200 -\n", "line 2"}, Case{"0x0 + 1\n0x0 +0x200 -\n", "line 2"},
                       Case{"-1 + 1\n0x0 0x200 -\n", "line 1"}}) {
    std::vector<ByteRange> bad;
    std::string error;
    EXPECT_FALSE(ParseRescueMap(c.text, bad, error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(RescueMap, ReadsTouchingAnUnreadableRangeFailOthersPassThrough) {
  std::vector<ByteRange> bad;
  std::string error;
  ASSERT_TRUE(ParseRescueMap(kMap, bad, error)) << error;
  // The medium is 0x4000 bytes, exactly what the map covers, and has no alignment rule. It would
  // serve every one of these offsets itself, so each -1 below comes from the map.
  CRescueMappedDevice device(std::make_unique<kovra::test::MemoryDevice>(std::vector<uint8_t>(0x4000, 7)), bad);
  struct Case {
    uint64_t offset;
    size_t count;
    int64_t expected;
  };
  // A read fails whole, with no short count up to the bad range: 0x1000 bytes from 0 stop just
  // before it, one more byte gives -1. 0x13FF is the last byte of the merged range and 0x1400 the
  // first readable one after it. At 0x4000 the result is 0, the end of the medium and not an
  // error.
  for (const Case c : {Case{0, 0x1000, 0x1000}, Case{0, 0x1001, -1}, Case{0x13FF, 1, -1}, Case{0x1400, 0x200, 0x200},
                       Case{0x1400, 0xC00, 0xC00}, Case{0x1400, 0xC01, -1}, Case{0x2400, 0x1000, -1},
                       Case{0x4000, 0x200, 0}}) {
    std::vector<uint8_t> buffer(c.count);
    EXPECT_EQ(device.ReadAt(c.offset, buffer.data(), c.count), c.expected) << std::hex << c.offset;
  }
}

}  // namespace
