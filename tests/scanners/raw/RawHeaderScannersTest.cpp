/*
 * Checks the length, end sector and kind that the MRW, RAF, X3F and TIFF scanners derive from
 * header fields, and what can still be measured when reads past the header sector fail. The
 * builders write the few fields a scanner needs into a FileBytes image, so a stated length can far
 * exceed the bytes on the medium. RunCases puts an image at sector 5, has Probe run a new scanner
 * on it and compares the outcome; -1 stands for a header that does not match, 0 for a rejection
 * after a match.
 */
#include <gtest/gtest.h>

#include "scanners/raw/MRWScanner.h"
#include "scanners/raw/RAFScanner.h"
#include "scanners/raw/TiffScanner.h"
#include "scanners/raw/X3FScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

std::vector<uint8_t> Mrw(uint32_t blockLength, uint16_t height, uint16_t width, uint8_t storage) {
  FileBytes f;
  f.m_bLittleEndian = false;
  // Both tags begin with a zero byte and are written as big-endian numbers. 0x00505244 puts its P
  // at offset 9, the byte that the case without a PRD block overwrites.
  f.U32(0, 0x004D524D).U32(4, blockLength).U32(8, 0x00505244).U16(24, height).U16(26, width).U8(34, storage);
  return f.Size(512).m_b;
}

struct HeaderCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  int m_nAnswer;
  uint64_t m_nSize;
  uint64_t m_nEndDelta;
};

template <class TScanner>
void RunCases(const std::vector<HeaderCase>& cases, const char* kind) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    TScanner scanner;
    const auto r = Probe(scanner, MediumBuilder(30).Place(5, c.m_file).Bytes(), 5);
    EXPECT_EQ(r.m_nAnswer, c.m_nAnswer);
    if (c.m_nAnswer != 1) continue;
    EXPECT_EQ(r.m_nSize, c.m_nSize);
    EXPECT_EQ(r.m_nEnd, 5 + c.m_nEndDelta);
    EXPECT_EQ(r.m_strKind, kind);
  }
}

// Length = MRM block length + raw size + 8; end sector = start + length / 512 - 1.
TEST(MRWScanner, LengthFromTheHeader) {
  // The raw size is height x width x 1.5 for Y and x 2 for R: 2008 x 3016 x 1.5 = 9084192, and
  // 8192 + 8 more make 9092392. The end offset is 17758 - 1 = 17757. The negative sum is compared
  // as a wrapped 64-bit value.
  RunCases<CMRWScanner>(
      {
          {"packed 12-bit samples", Mrw(8192, 2008, 3016, 'Y'), 1, 9092392, 17757},
          {"16-bit samples", Mrw(8192, 2008, 3016, 'R'), 1, 12120456, 23671},
          {"unknown storage method", Mrw(8192, 2008, 3016, 0), 0, 0, 0},
          {"negative length: nothing recorded, end not below start", Mrw(0x80000000u, 10, 10, 'R'), 1,
           uint64_t(int64_t(-2147483648LL) + 200 + 8), 0},
          {"no PRD block", [] { auto m = Mrw(8192, 2008, 3016, 'Y'); m[9] = 'X'; return m; }(), -1, 0, 0},
      },
      "mrw");
}

std::vector<uint8_t> Raf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  FileBytes f;
  f.m_bLittleEndian = false;
  f.Text(0, "FUJIFILMCCD-RAW 0201FF383501").U32(100, a).U32(104, b).U32(128, c).U32(132, d);
  return f.Size(512).m_b;
}

// The length is a + b + d. The second block's offset c takes no part in it: with 99999 there, the
// result is still 1000 + 500 + 500 = 2000, and the end offset is 2000 / 512 - 1 = 2.
TEST(RAFScanner, LengthFromTheBlockTable) {
  RunCases<CRAFScanner>(
      {
          {"second block right after the first", Raf(1000000, 2000000, 3000000, 2000000), 1, 5000000, 9764},
          {"no second block", Raf(1000000, 2000000, 0, 0), 1, 3000000, 5858},
          {"equal lengths count the second block", Raf(1000, 500, 99999, 500), 1, 2000, 2},
      },
      "raf");
}

// An X3F with its section directory ("SECd", `entries` entries) at file offset `at`.
std::vector<uint8_t> X3f(size_t at, uint32_t entries, size_t size) {
  FileBytes f;
  // The fill byte 0x44 is a capital D, which occurs nowhere in "SECd", so a search cannot match
  // inside a gap.
  f.m_nFill = 0x44;
  f.Text(0, "FOVb").Text(232, "SECi").Text(at, "SECd").U32(at + 4, 0x00020000).U32(at + 8, entries);
  return f.Size(size).m_b;
}

// Length = directory offset + 12 x (entries + 1) + 4 (the closing pointer to the directory).
TEST(X3FScanner, LengthFromTheSectionDirectory) {
  // At 1020 the tag ends exactly on the sector boundary at 1024, and the entry count at 1028 has
  // to come from the next sector: 1020 + 12 x 3 + 4 = 1060.
  RunCases<CX3FScanner>(
      {
          {"directory in the ninth sector", X3f(4288, 5, 4364), 1, 4364, 7},
          {"directory straddling a sector boundary", X3f(510, 5, 586), 1, 586, 0},
          {"directory straddling, its count in the next sector", X3f(1020, 2, 1060), 1, 1060, 1},
          {"no SEC at 232", [] { auto x = X3f(4288, 5, 4364); x[232] = 'X'; return x; }(), -1, 0, 0},
          {"no directory before the end of the medium", [] { auto x = X3f(4288, 5, 4364); x[4291] = 'x'; return x; }(), 0, 0, 0},
      },
      "X3F");
}

TEST(X3FScanner, DirectoryFarOnAndCancel) {
  CX3FScanner a;
  // The image itself is the medium here and starts at sector 0, so the search has to pass more
  // than 17000 sectors before it meets the directory.
  const auto far = Probe(a, X3f(9000000, 5, 9000200), 0);
  EXPECT_EQ(far.m_nAnswer, 1);
  EXPECT_EQ(far.m_nSize, 9000076u);
  EXPECT_EQ(far.m_nEnd, 9000076u / 512 - 1);

  CX3FScanner b;
  const auto r = Probe(b, MediumBuilder(30).Place(5, X3f(4288, 5, 4364)).Bytes(), 5, kStateCancelRequested);
  EXPECT_EQ(r.m_nAnswer, 0);
  EXPECT_EQ(r.m_nStateAfter, kStateStopped);
}

// A medium whose reads fail from the sector after the header on: values there read as 0, so a first IFD
// there is rejected and a directory search finds nothing; what the header sector holds is measured.
TEST(RawScanners, ReadsFailingPastTheHeaderSector) {
  // This is a byte offset: sector 5, where the file starts, can still be read, and sector 6 is the
  // first to fail.
  const uint64_t failFrom = 6 * 512;
  auto probe = [&](CBaseScanner& s, const std::vector<uint8_t>& file) {
    return Probe(s, MediumBuilder(40).Place(5, file).Bytes(), 5, kStateScanning, 512, failFrom);
  };
  FileBytes inHeader;
  inHeader.m_nFill = 0;
  // The IFD covers offsets 8 to 37 and so lies within the readable sector. The strip is only
  // referred to, and 4096 + 100000 = 104096 needs no further read.
  inHeader.Text(0, "II").U16(2, 42).U32(4, 8).U16(8, 2).U16(10, 273).U16(12, 4).U32(14, 1).U32(18, 4096);
  inHeader.U16(22, 279).U16(24, 4).U32(26, 1).U32(30, 100000).U32(34, 0);
  CTiffScanner a;
  const auto r = probe(a, inHeader.Size(600).m_b);
  EXPECT_EQ(r.m_nAnswer, 1);
  EXPECT_EQ(r.m_nSize, 104096u);

  FileBytes beyond = inHeader;
  // Moves the first IFD to offset 1000, which is in sector 6, so its entry count reads as 0.
  beyond.U32(4, 1000);
  CTiffScanner b;
  const auto rejected = probe(b, beyond.m_b);
  EXPECT_EQ(rejected.m_nAnswer, 0);
  EXPECT_EQ(rejected.m_nEnd, 6u);

  CX3FScanner x;
  EXPECT_EQ(probe(x, X3f(4288, 5, 4364)).m_nAnswer, 0);
  CMRWScanner m;
  EXPECT_EQ(probe(m, Mrw(8192, 2008, 3016, 'Y')).m_nSize, 9092392u);
}

}  // namespace
}  // namespace kovra::test
