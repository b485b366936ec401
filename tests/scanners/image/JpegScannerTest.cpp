#include <gtest/gtest.h>

#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// A minimal JFIF: SOI, APP0, SOS with a 2-byte length, `dataBytes` of entropy data, EOI.
std::vector<uint8_t> MiniJpeg(size_t dataBytes) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                            0xFF, 0xDA, 0x00, 0x02};
  for (size_t i = 0; i < dataBytes; ++i) j.push_back(uint8_t(0x11 + i % 7));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

TEST(JpegScanner, FindsPhotoAtStartSectorWithWholeSectorSize) {
  auto jpeg = MiniJpeg(2000);  // 2026 bytes: end marker in the 4th sector
  auto r = Carve(MediumBuilder(200).Place(10, jpeg).Bytes(), {"JPG"});
  ASSERT_EQ(r.m_finds.size(), 1u);
  EXPECT_EQ(r.m_finds[0].m_strExtension, "jpeg");
  EXPECT_EQ(r.m_finds[0].m_strName, "file0.jpeg");
  EXPECT_EQ(r.m_finds[0].m_nStart, 10u);
  EXPECT_EQ(r.m_finds[0].m_nEnd, 13u);
  EXPECT_EQ(r.m_finds[0].m_nSize, 4u * 512);
}

}  // namespace
}  // namespace kovra::test
