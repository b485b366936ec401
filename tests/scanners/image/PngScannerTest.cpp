#include <gtest/gtest.h>

#include "scanners/image/BmpScanner.h"
#include "scanners/image/GifScanner.h"
#include "scanners/image/PngScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// A PNG whose IEND chunk type begins at file offset `iendAt`; the bytes between IHDR and IEND are filler.
std::vector<uint8_t> Png(size_t iendAt) {
  FileBytes f;
  f.m_bLittleEndian = false;
  f.m_nFill = 0x33;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (size_t i = 0; i < 8; ++i) f.U8(i, signature[i]);
  f.U32(8, 13).Text(12, "IHDR").U32(16, 1).U32(20, 1);
  f.U32(iendAt - 4, 0).Text(iendAt, "IEND").U32(iendAt + 4, 0xAE426082);
  return f.Size(iendAt + 8).m_b;
}

struct PngCase {
  const char* m_pszName;
  size_t m_nIendAt;
  uint64_t m_nEndDelta;  // end sector - start sector
};

// The size runs through the last CRC byte of IEND (type offset + 7), and the end sector is the one holding
// it, also where the type or the CRC straddles a sector boundary.
TEST(PngScanner, EndsAtTheSectorHoldingTheLastByteOfIend) {
  const PngCase cases[] = {
      {"IEND in the header sector", 100, 0},
      {"CRC ends exactly at the sector's end", 504, 0},
      {"CRC runs into the next sector", 505, 1},
      {"type straddles, 3 bytes in the next sector", 509, 1},
      {"type straddles, 1 byte in the next sector", 511, 1},
      {"type begins the next sector", 512, 1},
      {"fourth sector", 1636, 3},
  };
  for (const auto& c : cases) {
    CPngScanner scanner;
    // At sector 63 every file crosses the 32 KiB chunk boundary after its first sector.
    const auto r = Probe(scanner, MediumBuilder(200).Place(63, Png(c.m_nIendAt)).Bytes(), 63);
    SCOPED_TRACE(c.m_pszName);
    EXPECT_EQ(r.m_nAnswer, 1);
    EXPECT_EQ(r.m_nStart, 63u);
    EXPECT_EQ(r.m_nEnd, 63 + c.m_nEndDelta);
    EXPECT_EQ(r.m_nSize, c.m_nIendAt + 8);
    EXPECT_EQ(r.m_strKind, "PNG");
  }
}

TEST(PngScanner, SearchGivesUpAfter40960Sectors) {
  // IEND in the 40960th sector read is found (20 MiB, far below the 30 MiB cap); one sector later not.
  for (const uint64_t iendSector : {uint64_t(40959), uint64_t(40960)}) {
    CPngScanner scanner;
    const auto r = Probe(scanner, MediumBuilder(40970, 1, true).Place(0, Png(iendSector * 512 + 100)).Bytes(), 0);
    SCOPED_TRACE(iendSector);
    if (iendSector < CPngScanner::kSearchLimit) {
      EXPECT_EQ(r.m_nAnswer, 1);
      EXPECT_EQ(r.m_nEnd, iendSector);
      EXPECT_EQ(r.m_nSize, iendSector * 512 + 108);
    } else {
      EXPECT_EQ(r.m_nAnswer, 0);
    }
  }
}

TEST(PngScanner, RejectsOtherFirstChunkMissingEndAndCancel) {
  auto noIhdr = Png(1000);
  std::memcpy(noIhdr.data() + 12, "IDAT", 4);
  CPngScanner a;
  EXPECT_EQ(Probe(a, MediumBuilder(10).Place(2, noIhdr).Bytes(), 2).m_nAnswer, -1);

  // No IEND before the end of the medium.
  auto cut = Png(3000);
  cut.resize(2900);
  CPngScanner b;
  EXPECT_EQ(Probe(b, MediumBuilder(3, 1, true).Place(2, cut).Bytes(), 2).m_nAnswer, 0);

  CPngScanner c;
  const auto r = Probe(c, MediumBuilder(20).Place(2, Png(3000)).Bytes(), 2, kStateCancelRequested);
  EXPECT_EQ(r.m_nAnswer, 0);
  EXPECT_EQ(r.m_nStateAfter, kStateStopped);
}

TEST(PngScanner, MediumWith4096ByteSectorsIsMeasuredIn512ByteUnits) {
  CPngScanner scanner;
  const auto r = Probe(scanner, MediumBuilder(200).Place(67, Png(1636)).Bytes(), 67, kStateScanning, 4096);
  EXPECT_EQ(r.m_nAnswer, 1);
  EXPECT_EQ(r.m_nStart, 67u);
  EXPECT_EQ(r.m_nEnd, 70u);
}

// A medium whose reads fail from the sector after the header on: the searches and walks that need those
// sectors reject, the BMP (measured from its header sector alone) is taken as usual.
TEST(ImageScanners, ReadsFailingPastTheHeaderSector) {
  const uint64_t failFrom = 6 * 512;
  CPngScanner png;
  EXPECT_EQ(Probe(png, MediumBuilder(20).Place(5, Png(1636)).Bytes(), 5, kStateScanning, 512, failFrom).m_nAnswer, 0);

  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x87, 0, 0};
  gif.resize(781, 0x40);
  gif.push_back(0x3B);
  CGifScanner g;
  EXPECT_EQ(Probe(g, MediumBuilder(20).Place(5, gif).Bytes(), 5, kStateScanning, 512, failFrom).m_nAnswer, 0);

  FileBytes bmp;
  bmp.Text(0, "BM").U32(2, 5000).U32(6, 0);
  CBmpScanner b;
  const auto r = Probe(b, MediumBuilder(20).Place(5, bmp.Size(512).m_b).Bytes(), 5, kStateScanning, 512, failFrom);
  EXPECT_EQ(r.m_nAnswer, 1);
  EXPECT_EQ(r.m_nSize, 5000u);
}

}  // namespace
}  // namespace kovra::test
