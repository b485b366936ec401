/*
 * Checks that CBmpScanner takes a bitmap's length from the size field in its header, caps large
 * values and turns down nonzero reserved words.
 */
#include <gtest/gtest.h>

#include "scanners/image/BmpScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

std::vector<uint8_t> Bmp(uint32_t statedSize, uint32_t reserved = 0) {
  FileBytes f;
  f.Text(0, "BM").U32(2, statedSize).U32(6, reserved).U32(10, 54).U32(14, 40);
  // The file is 600 bytes long whatever size it states, so an expected size such as 1000 can come
  // from the field alone.
  return f.Size(600).m_b;
}

struct BmpCase {
  const char* m_pszName;
  uint32_t m_nStated;
  uint32_t m_nReserved;
  int m_nAnswer;
  uint64_t m_nSize;
  uint64_t m_nEndDelta;
};

// The size is the stated one, exact; the end sector start + size / 512 rounded down.
TEST(BmpScanner, TakesTheStatedSizeWithinTheThreshold) {
  // The threshold is 100 MiB: from there on the size becomes 50 MiB, or 102400 sectors. One byte
  // less keeps the stated size and ends 204799 sectors on.
  const BmpCase cases[] = {
      {"1000 bytes", 1000, 0, 1, 1000, 1},
      {"below one sector", 300, 0, 1, 300, 0},
      {"zero: accepted, nothing to record", 0, 0, 1, 0, 0},
      {"just below the threshold", 104857599, 0, 1, 104857599, 204799},
      {"at the threshold", 104857600, 0, 1, 52428800, 102400},
      {"far above", 0xFFFFFFFF, 0, 1, 52428800, 102400},
      {"reserved words not zero", 1000, 0x00010000, -1, 0, 0},
  };
  for (const auto& c : cases) {
    CBmpScanner scanner;
    const auto r = Probe(scanner, MediumBuilder(100).Place(70, Bmp(c.m_nStated, c.m_nReserved)).Bytes(), 70);
    SCOPED_TRACE(c.m_pszName);
    EXPECT_EQ(r.m_nAnswer, c.m_nAnswer);
    if (c.m_nAnswer != 1) continue;
    EXPECT_EQ(r.m_nSize, c.m_nSize);
    EXPECT_EQ(r.m_nEnd, 70 + c.m_nEndDelta);
    EXPECT_EQ(r.m_strKind, "bmp");
  }
}

}  // namespace
}  // namespace kovra::test
