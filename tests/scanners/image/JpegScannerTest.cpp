#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scanners/image/JpegScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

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
      {"end in the 5th sector", MiniJpeg(4 * 512 + 100), true, 4},
      {"end marker in the last two bytes of a sector", MiniJpeg(4 * 512 - 2), true, 3},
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
      EXPECT_EQ(f->m_nSize, c.file.size()) << c.name << ": the size runs through the end marker";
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

// `MiniJpeg` whose APP1 segment ends with an embedded thumbnail (its own SOI ... EOI), followed by tables
// and the start of scan in the same sector as the thumbnail's end marker.
std::vector<uint8_t> JpegWithThumbnail(uint64_t endAt) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00};
  j.insert(j.end(), {'E', 'x', 'i', 'f', 0, 0});
  while (j.size() < 700) j.push_back(0x20);
  for (uint8_t b : {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0x33, 0x44, 0xFF, 0xD9}) j.push_back(b);
  const size_t app1Length = j.size() - 4;
  j[4] = uint8_t(app1Length >> 8), j[5] = uint8_t(app1Length);
  for (uint8_t b : {0xFF, 0xDB, 0x00, 0x05, 0x00, 0x10, 0x10}) j.push_back(b);
  for (uint8_t b : {0xFF, 0xDA, 0x00, 0x02}) j.push_back(b);
  while (j.size() < endAt) j.push_back(uint8_t(0x11 + j.size() % 7));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

// File offset of the first compressed byte: the walk over the marker segments up to the start of scan.
size_t CompressedDataStart(const std::vector<uint8_t>& j) {
  size_t o = 2;
  for (;;) {
    const bool sos = j.at(o + 1) == 0xDA;
    o += 2 + (j.at(o + 2) << 8 | j.at(o + 3));
    if (sos) return o;
  }
}

// A real camera photo with its segments reordered so that its Exif APP1 (ending in the thumbnail's end
// marker) comes right before the start of scan: SOI, APP0, tables and frame header, APP1, the rest. The
// thumbnail's FF D9 and the first compressed byte then lie in the same sector.
std::vector<uint8_t> ExifLastBeforeScan(const std::vector<uint8_t>& photo) {
  size_t o = 2, app1 = 0, app1End = 0;
  std::vector<uint8_t> before, tables;
  for (;;) {
    const uint16_t marker = uint16_t(photo.at(o) << 8 | photo.at(o + 1));
    const size_t end = o + 2 + (photo.at(o + 2) << 8 | photo.at(o + 3));
    if (marker == 0xFFDA) break;
    if (marker == 0xFFE1 && !app1) app1 = o, app1End = end;
    else tables.insert(tables.end(), photo.begin() + o, photo.begin() + end);
    o = end;
  }
  static const uint8_t kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  std::vector<uint8_t> j(std::begin(kJfif), std::end(kJfif));
  j.insert(j.end(), tables.begin(), tables.end());
  // A comment segment moves the Exif segment so that the thumbnail's end marker (the last FF D9 in it)
  // lands 8 bytes into a sector.
  const uint8_t eoi[] = {0xFF, 0xD9};
  const size_t thumbEnd = std::find_end(photo.begin() + app1, photo.begin() + app1End, eoi, eoi + 2) - photo.begin();
  const size_t pad = (2 * 512 + 8 - (j.size() + 4 + thumbEnd - app1) % 512) % 512;
  j.insert(j.end(), {0xFF, 0xFE, uint8_t((pad + 2) >> 8), uint8_t(pad + 2)});
  j.resize(j.size() + pad, 0x20);
  j.insert(j.end(), photo.begin() + app1, photo.begin() + app1End);
  j.insert(j.end(), photo.begin() + o, photo.end());
  return j;
}

TEST(JpegScanner, ThumbnailEndMarkerBeforeTheCompressedDataIsNotTheEnd) {
  // Crafted: the thumbnail's FF D9 lies in the sector where the compressed data begins.
  const auto crafted = JpegWithThumbnail(5000);
  auto r = Carve(MediumBuilder(40, 5).Place(3, crafted).Bytes(), {"JPG"});
  ASSERT_NE(r.At(3), nullptr);
  EXPECT_EQ(r.At(3)->m_nSize, crafted.size());

  KOVRA_REQUIRE_CORPUS(corpus);
  for (const char* name : {"jpg/exiforg-canon-ixus.jpg", "jpg/exiforg-fujifilm-dx10.jpg", "jpg/exiforg-kodak-dc240.jpg"}) {
    const auto photo = ReadWholeFile(corpus / name);
    ASSERT_FALSE(photo.empty()) << name;
    const auto moved = ExifLastBeforeScan(photo);
    // The layout the test is about: the thumbnail's end marker lies in the sector where the scan data begins.
    const size_t data = CompressedDataStart(moved);
    const uint8_t eoi[] = {0xFF, 0xD9};
    const size_t thumbEnd = std::find_end(moved.begin(), moved.begin() + data, eoi, eoi + 2) - moved.begin();
    ASSERT_EQ(thumbEnd / 512, data / 512) << name;
    for (uint64_t at : {1u, 63u}) {
      auto carved = Carve(MediumBuilder(at + moved.size() / 512 + 8, 11).Place(at, moved).Bytes(), {"JPG"});
      ASSERT_NE(carved.At(at), nullptr) << name;
      EXPECT_EQ(carved.At(at)->m_nSize, moved.size()) << name << " at " << at;
    }
  }
}

TEST(JpegScanner, OnlyAPhotoWhoseCompressedDataRunsIntoOtherBytesIsMarkedWrittenOver) {
  // MiniJpeg's compressed data with `insert` written 700 bytes in.
  auto with = [](std::vector<uint8_t> insert) {
    auto j = MiniJpeg(3000);
    std::copy(insert.begin(), insert.end(), j.begin() + 700);
    return j;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool marked;
  } cases[] = {
      {"plain", MiniJpeg(3000), false},
      {"stuffed zero, restart, fill bytes", with({0xFF, 0x00, 0x55, 0xFF, 0xD3, 0xFF, 0xFF, 0xD4}), false},
      // A progressive photo's next tables and scan header.
      {"tables between scans", with({0xFF, 0xC4, 0x00, 0x04, 0xFF, 0xEE, 0xFF, 0xDA, 0x00, 0x03, 0xFF}), false},
      {"a new photo's start", with({0xFF, 0xD8, 0xFF, 0xE1}), true},
      {"an application segment", with({0xFF, 0xE6, 0x12, 0x34}), true},
      {"a table not followed by a marker", with({0xFF, 0xC4, 0x00, 0x04, 0xFF, 0xEE, 0x55}), true},
      {"a byte no marker has", with({0xFF, 0x47}), true},
  };
  for (const auto& c : cases) {
    CJpegScanner scanner;
    auto medium = MediumBuilder(40, 3, true).Place(2, c.file).Bytes();
    const ProbeResult r = Probe(scanner, medium, 2);
    ASSERT_EQ(r.m_nAnswer, 1) << c.what;
    EXPECT_EQ(r.m_nSize, c.file.size()) << c.what;
    EXPECT_EQ(scanner.m_bStatedLength, c.marked) << c.what;
  }

  // Whole camera photos are never marked; the first half of one, with the next photo after it, is.
  KOVRA_REQUIRE_CORPUS(corpus);
  for (const auto& e : std::filesystem::directory_iterator(corpus / "jpg")) {
    const auto photo = ReadWholeFile(e.path());
    ASSERT_FALSE(photo.empty());
    const std::vector<uint8_t> half(photo.begin(), photo.begin() + photo.size() / 2);
    const uint64_t next = 1 + (half.size() + 511) / 512;
    CJpegScanner scanner;
    const ProbeResult whole = Probe(scanner, MediumBuilder(4, 7).Place(1, photo).Bytes(), 1);
    EXPECT_EQ(whole.m_nSize, photo.size()) << e.path();
    EXPECT_FALSE(scanner.m_bStatedLength) << e.path();
    const ProbeResult cut = Probe(scanner, MediumBuilder(4, 7).Place(1, half).Place(next, photo).Bytes(), 1);
    EXPECT_EQ(cut.m_nAnswer, 1) << e.path();
    EXPECT_TRUE(scanner.m_bStatedLength) << e.path();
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
