#include <gtest/gtest.h>
#include <zlib.h>

#include "scanners/docs/SevenZipScanner.h"
#include "tests/scanners/docs/DocsTestSupport.h"

namespace kovra::test {
namespace {

// A 7z archive: signature header, `packed` bytes, then a next header of `header` bytes; `damage` flips a
// byte of the next header after its CRC was taken.
std::vector<uint8_t> SevenZip(size_t packed, size_t header, bool damage = false) {
  std::vector<uint8_t> next(header, 0x42);
  next[0] = 0x01;
  std::vector<uint8_t> z = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  AppendLE32(z, 0);
  AppendLE64(z, packed);
  AppendLE64(z, header);
  AppendLE32(z, uint32_t(crc32(0, next.data(), uInt(next.size()))));
  PutLE32(z, 8, uint32_t(crc32(0, z.data() + 12, 20)));
  z.resize(z.size() + packed, 0x77);
  if (damage) next[header / 2] ^= 1;
  z.insert(z.end(), next.begin(), next.end());
  return z;
}

TEST(SevenZipScanner, StartHeaderGivesTheExactLength) {
  CSevenZipScanner scanner;
  for (size_t packed : {0u, 3000u}) {
    const auto bytes = SevenZip(packed, 90);
    const Measured m = MeasureBytes(scanner, bytes);
    ASSERT_TRUE(m.m_bAccepted);
    EXPECT_EQ(m.m_nSize, bytes.size());
    EXPECT_EQ(m.m_strExtension, "7z");
    const std::vector<std::pair<uint64_t, uint64_t>> own = {{0, 32}, {32 + packed, 32 + packed + 90}};
    EXPECT_EQ(scanner.m_ownRanges, own);
    EXPECT_TRUE(scanner.m_bStatedLength);
  }
  // A next header written over: only the start header is the archive's own.
  ASSERT_TRUE(MeasureBytes(scanner, SevenZip(3000, 90, true)).m_bAccepted);
  EXPECT_EQ(scanner.m_ownRanges.size(), 1u);
  // A start header whose CRC fails is no archive.
  auto bad = SevenZip(10, 90);
  bad[14] ^= 1;
  EXPECT_FALSE(MeasureBytes(scanner, bad).m_bMatched);
}

}  // namespace
}  // namespace kovra::test
