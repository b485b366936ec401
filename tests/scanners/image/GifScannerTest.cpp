#include <gtest/gtest.h>

#include "scanners/image/GifScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// A GIF header with the given version and packed byte, and its global colour table when bit 7 is set.
std::vector<uint8_t> GifHead(const char* version, uint8_t packed) {
  std::vector<uint8_t> g = {'G', 'I', 'F', uint8_t(version[0]), uint8_t(version[1]), uint8_t(version[2]),
                            16, 0, 16, 0, packed, 0, 0};
  if (packed & 0x80) g.insert(g.end(), 3u << ((packed & 7) + 1), 0x40);
  return g;
}
void Append(std::vector<uint8_t>& g, std::initializer_list<uint8_t> bytes) { g.insert(g.end(), bytes); }
// `count` data sub-blocks of 255 bytes and the terminator.
void SubBlocks(std::vector<uint8_t>& g, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    g.push_back(255);
    g.insert(g.end(), 255, 0x11);
  }
  g.push_back(0);
}

struct GifCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  int m_nAnswer;
  uint64_t m_nEndDelta;
  uint64_t m_nSize = 0;  // 0: the whole file
};

std::vector<GifCase> Cases() {
  std::vector<GifCase> cases;
  {  // 2^(7+1) colours: the first block is at 13 + 768 = 781, in the second sector.
    auto g = GifHead("89a", 0x87);
    g.push_back(0x3B);
    cases.push_back({"first block after a 256-colour table", g, 1, 1});
  }
  {  // Graphic control extension, an image with a local colour table whose sub-blocks cross two sector
     // boundaries, and the trailer at 1075, in the third sector.
    auto g = GifHead("87a", 0x80);
    Append(g, {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    Append(g, {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0x81});
    g.insert(g.end(), 12, 0x22);
    g.push_back(2);
    SubBlocks(g, 4);
    g.push_back(0x3B);
    cases.push_back({"extension, image with local table, trailer in the third sector", g, 1, 2});
  }
  {  // No trailer: a single zero byte is passed over, four zero bytes where a block is expected end it.
    auto g = GifHead("89a", 0x80);
    Append(g, {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0x00, 2});
    SubBlocks(g, 3);
    Append(g, {0x00, 0x01, 0x00});
    const uint64_t zerosAt = g.size() + 1;  // after the 01 sub-block's terminator
    g.resize(1100, 0);
    cases.push_back({"zero padding without a trailer", g, 1, (zerosAt - 1) / 512, zerosAt});
  }
  cases.push_back({"version 88a is not matched", [] { auto g = GifHead("88a", 0x80); g.push_back(0x3B); return g; }(), -1, 0});
  cases.push_back({"no global colour table", [] { auto g = GifHead("89a", 0x00); g.push_back(0x3B); return g; }(), 0, 0});
  return cases;
}

TEST(GifScanner, WalksBlocksToTheEnd) {
  for (const auto& c : Cases()) {
    CGifScanner scanner;
    const auto r = Probe(scanner, MediumBuilder(200).Place(62, c.m_file).Bytes(), 62);
    SCOPED_TRACE(c.m_pszName);
    EXPECT_EQ(r.m_nAnswer, c.m_nAnswer);
    if (c.m_nAnswer != 1) continue;
    EXPECT_EQ(r.m_nStart, 62u);
    EXPECT_EQ(r.m_nEnd, 62 + c.m_nEndDelta);
    EXPECT_EQ(r.m_nSize, c.m_nSize ? c.m_nSize : c.m_file.size()) << "the size runs through the trailer";
    EXPECT_EQ(r.m_strKind, "gif");
  }
}

TEST(GifScanner, BlocksRunningOffTheMediumAndCancelReject) {
  auto g = GifHead("89a", 0x80);
  g.resize(4096, 0x11);  // sub-blocks of 17 bytes up to the medium's end
  CGifScanner a;
  EXPECT_EQ(Probe(a, g, 0).m_nAnswer, 0);

  auto done = GifHead("89a", 0x80);
  done.push_back(0x3B);
  CGifScanner b;
  const auto r = Probe(b, MediumBuilder(4).Place(1, done).Bytes(), 1, kStateCancelRequested);
  EXPECT_EQ(r.m_nAnswer, 0);
  EXPECT_EQ(r.m_nStateAfter, kStateStopped);
}

TEST(GifScanner, FindOver40MiBIsCapped) {
  auto g = GifHead("89a", 0x80);
  Append(g, {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0x00, 2});
  SubBlocks(g, 50 * 1024 * 1024 / 256);
  g.push_back(0x3B);
  CGifScanner scanner;
  const auto r = Probe(scanner, g, 0);
  EXPECT_EQ(r.m_nAnswer, 1);
  EXPECT_EQ(r.m_nSize, CGifScanner::kSizeCap);
  EXPECT_EQ(r.m_nEnd, CGifScanner::kSizeCapSectors);
}

}  // namespace
}  // namespace kovra::test
