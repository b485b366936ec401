#include <gtest/gtest.h>

#include <random>

#include "scanners/image/JpegScanner.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// A JFIF/Exif-like header: SOI, APPn with `appLength`, SOS with a 2-byte length, then entropy-coded bytes
// (never FF) up to `endAt`, where FF D9 is written.
std::vector<uint8_t> MiniJpeg(uint64_t endAt, uint8_t app = 0xE0, uint16_t appLength = 16) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, app, uint8_t(appLength >> 8), uint8_t(appLength)};
  j.resize(4 + appLength, 0x20);
  for (uint8_t b : {0xFF, 0xDA, 0x00, 0x02}) j.push_back(b);
  while (j.size() < endAt) j.push_back(uint8_t(0x11 + j.size() % 7));
  j.resize(endAt);
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

struct JpegCase {
  const char* name;
  std::vector<uint8_t> file;
  bool found;
  uint64_t endSectorOffset;  // end sector - start sector
};

TEST(JpegScanner, HeaderWalkAndEndMarkerRules) {
  auto straddlingEnd = MiniJpeg(511);  // FF at byte 511, D9 at byte 0 of the next sector
  auto dbStart = MiniJpeg(600);
  dbStart[3] = 0xDB;
  auto badMarker = MiniJpeg(600, 0xE0, 16);
  badMarker[20] = 0xFF, badMarker[21] = 0xE9;  // APP9 replaces SOS
  auto markerAcross = MiniJpeg(3000, 0xE1, 507);   // next marker at bytes 511..512
  auto lengthAcross = MiniJpeg(3000, 0xE1, 506);   // next length at bytes 512..513
  auto noEnd = MiniJpeg(3000);
  noEnd.resize(noEnd.size() - 2);
  const std::vector<JpegCase> cases = {
      {"end in the 5th sector gives 5 whole sectors", MiniJpeg(4 * 512 + 100), true, 4},
      {"end marker at byte 0 of a sector ends the file there", MiniJpeg(3 * 512), true, 3},
      {"end marker straddling a sector boundary ends in the next sector", straddlingEnd, true, 1},
      {"Exif segment over several sectors", MiniJpeg(5000, 0xE1, 1800), true, 9},
      {"marker straddling a sector boundary", markerAcross, true, 5},
      {"length field in the next sector", lengthAcross, true, 5},
      {"no APP0 or APP1 after SOI", dbStart, false, 0},
      {"a marker outside the accepted set", badMarker, false, 0},
      {"no end marker before the end of the medium", noEnd, false, 0},
  };
  for (const auto& c : cases) {
    for (uint64_t at : {7u, 62u}) {  // the second position crosses a 32 KiB chunk boundary
      auto medium = MediumBuilder(100, 3, /*zeros=*/true).Place(at, c.file).Bytes();
      auto r = Carve(medium, {"JPG"});
      const Find* f = r.At(at);
      ASSERT_EQ(f != nullptr, c.found) << c.name << " at " << at;
      if (!f) continue;
      EXPECT_EQ(f->m_strExtension, "jpeg") << c.name;
      EXPECT_EQ(f->m_nEnd - f->m_nStart, c.endSectorOffset) << c.name;
      EXPECT_EQ(f->m_nSize, (c.endSectorOffset + 1) * 512) << c.name;
    }
  }
}

TEST(JpegScanner, EndMarkerIsFoundWhereverItLiesInCompressedLookingData) {
  // Entropy-coded data is full of FF 00 pairs and lone D9 bytes; only the first FF D9 ends the file.
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    const uint64_t endAt = 40 + rng() % 70000;
    auto jpeg = MiniJpeg(endAt);
    for (size_t i = 24; i + 1 < endAt; ++i) {
      const uint32_t r = rng() % 64;
      jpeg[i] = r == 0 ? 0xFF : r == 1 ? 0xD9 : uint8_t(rng() % 0xFF);
      if (jpeg[i] == 0xFF) jpeg[++i] = 0x00;
    }
    jpeg[endAt - 1] = 0x00;
    auto r = Carve(MediumBuilder(160, 9, true).Place(1, jpeg).Bytes(), {"JPG"});
    ASSERT_NE(r.At(1), nullptr) << endAt;
    ASSERT_EQ(r.At(1)->m_nEnd, 1 + (endAt + 1) / 512) << endAt;
  }
}

TEST(JpegScanner, TwoPhotosBackToBackAreBothFound) {
  // The first ends with FF D9 at byte 0 of the sector in which the second... does not start: the second
  // starts in the following sector.
  auto first = MiniJpeg(2 * 512);
  auto second = MiniJpeg(1000);
  auto r = Carve(MediumBuilder(64, 1, true).Place(4, first).Place(7, second).Bytes(), {"JPG"});
  ASSERT_EQ(r.m_finds.size(), 2u);
  EXPECT_EQ(r.m_finds[0].m_nEnd, 6u);
  EXPECT_EQ(r.m_finds[1].m_nStart, 7u);
}

// A medium whose bytes are computed: a JPEG header at 0, filler, and FF D9 at `endAt`.
class LongJpegDevice : public IBlockDevice {
 public:
  explicit LongJpegDevice(uint64_t endAt) : m_header(MiniJpeg(64)), m_nEndAt(endAt) { m_header.resize(64); }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= SizeInBytes()) return 0;
    count = size_t(std::min<uint64_t>(count, SizeInBytes() - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) {
      const uint64_t p = offset + i;
      out[i] = p < m_header.size() ? m_header[p] : p == m_nEndAt ? 0xFF : p == m_nEndAt + 1 ? 0xD9 : 0x33;
    }
    return int64_t(count);
  }
  uint64_t SizeInBytes() const override { return m_nEndAt + 4096; }
  uint32_t ReportedSectorSize() const override { return 512; }
  std::vector<uint8_t> m_header;
  uint64_t m_nEndAt;
};

TEST(JpegScanner, FindsOverTheCapAreCutToTwoHundredMiB) {
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<LongJpegDevice>(300ull << 20)), 1);
  ScanState state;
  CJpegScanner jpeg;
  jpeg.Attach(&drive, &state);
  std::vector<uint8_t> chunk(32768);
  drive.ReadBytesAt(chunk.data(), chunk.size(), 0);
  ASSERT_EQ(jpeg.MatchHeader(chunk.data(), 0, 0), 1);
  ASSERT_EQ(jpeg.MeasureFile(chunk.data()), 1);
  EXPECT_EQ(jpeg.m_nFileSize, 209715200u);
  EXPECT_EQ(jpeg.m_nEndSector, 409600u);
}

TEST(JpegScanner, CancelDuringTheEndSearchRejectsAndMarksStopped) {
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<LongJpegDevice>(1 << 20)), 1);
  ScanState state;
  state.m_nState = kStateCancelRequested;
  CJpegScanner jpeg;
  jpeg.Attach(&drive, &state);
  std::vector<uint8_t> chunk(32768);
  drive.ReadBytesAt(chunk.data(), chunk.size(), 0);
  ASSERT_EQ(jpeg.MatchHeader(chunk.data(), 0, 0), 1);
  EXPECT_EQ(jpeg.MeasureFile(chunk.data()), 0);
  EXPECT_EQ(state.m_nState.load(), kStateStopped);
}

}  // namespace
}  // namespace kovra::test
