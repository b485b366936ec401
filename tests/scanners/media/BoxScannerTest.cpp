#include <gtest/gtest.h>

#include <map>

#include "scanners/media/MOVScanner.h"
#include "scanners/media/MPEGScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

Bytes& Box(Bytes& b, const char* type, uint32_t size) {
  b.BE32(size).Text(type);
  return b.Fill(size - 8, 0x11);
}

Bytes Ftyp(const char* brand, uint32_t size = 24) {
  Bytes b;
  b.BE32(size).Text("ftyp").Text(brand).BE32(0x200).Text(brand);
  return b.PadTo(size, 0);
}

struct WalkCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  const char* m_pszLabel;
  const char* m_pszExtension;  // null: no find
  uint64_t m_nSize;
};

std::vector<WalkCase> WalkCases() {
  std::vector<WalkCase> cases;
  {
    Bytes b = Ftyp("isom");
    Box(b, "moov", 100);
    Box(b, "mdat", 1000);
    b.Text("junk");
    cases.push_back({"moov then mdat ends after mdat (mp4)", b, "MP4", "mp4", 1124});
    cases.push_back({"moov then mdat ends after mdat (mov)", b, "MOV", "mov", 1124});
  }
  {
    Bytes b = Ftyp("isom");
    Box(b, "mdat", 700);
    Box(b, "moov", 300);
    Box(b, "moof", 200);
    cases.push_back({"movie fragment ends the file where it begins", b, "MOV", "mov", 1024});
  }
  {
    Bytes b = Ftyp("isom", 32);
    Box(b, "meta", 100);
    cases.push_back({"unknown second box: mov rejects", b, "MOV", nullptr, 0});
    cases.push_back({"unknown second box: mp4 keeps the ftyp box alone", b, "MP4", "mp4", 32});
  }
  {
    Bytes b = Ftyp("isom", 508);  // the next header's type lies in the second sector
    Box(b, "mdat", 2000);
    b.Text("none");
    cases.push_back({"box header at index 508", b, "MOV", "mov", 2508});
  }
  {
    Bytes b = Ftyp("qt  ", 600);  // the second header is read at index 88 of the second sector
    Box(b, "wide", 8);
    Box(b, "mdat", 900);
    cases.push_back({"ftyp of 600 bytes", b, "QT", "qt", 1508});
  }
  {
    Bytes b = Ftyp("mp42");
    b.BE32(1).Text("mdat").BE64(2000).Fill(2000 - 16, 0x22);  // 64-bit size, high half 0
    Box(b, "free", 40);
    cases.push_back({"64-bit size is walked", b, "M4V", "m4v", 2064});
  }
  {
    Bytes b = Ftyp("M4A ");
    Box(b, "moov", 100);
    b.BE32(0).Text("mdat").Fill(3000, 0x33);
    cases.push_back({"box of size 0 ends the walk at its own offset", b, "M4A", "m4a", 124});
  }
  {
    Bytes b = Ftyp("3gp6");
    Box(b, "moov", 100);
    b.BE32(1).Text("mdat").BE64(8).Fill(100, 0x33);  // 64-bit size below its own 16-byte header
    cases.push_back({"64-bit size below the header ends the walk", b, "3GP", "3gp", 124});
  }
  {
    Bytes b = Ftyp("3gp5");
    Box(b, "mdat", 1000);
    cases.push_back({"file of exactly 1024 bytes", b, "3GPP", "mp4", 1024});
  }
  {
    Bytes b = Ftyp("mp41");
    Box(b, "mdat", 1000);
    cases.push_back({"brand mp41 is no mp4-family find", b, "MP4", nullptr, 0});
    cases.push_back({"brand mp41 is a mov find", b, "MOV", "mov", 1024});
  }
  {
    Bytes b = Ftyp("isom");
    Box(b, "mdat", 1000);
    cases.push_back({"mov claims before mp4 when both are ticked", b, "Audio/Video", "mov", 1024});
  }
  {
    // QuickTime movies without an "ftyp" box: a "moov" box that starts with its movie header is needed.
    Bytes movie;
    Box(movie, "mdat", 1500);
    movie.BE32(108).Text("moov");
    Box(movie, "mvhd", 100);
    movie.Text("none");
    cases.push_back({"mdat first, then moov with mvhd", movie, "MOV", "mov", 1608});
    Bytes wide;
    Box(wide, "wide", 8);
    wide.Raw(movie);
    cases.push_back({"wide, mdat, moov", wide, "MOV", "mov", 1616});
    Bytes noMovie;
    Box(noMovie, "mdat", 1500);
    Box(noMovie, "free", 100);
    cases.push_back({"mdat and free without a moov box", noMovie, "MOV", nullptr, 0});
    Bytes noHeader;
    Box(noHeader, "mdat", 1500);
    noHeader.BE32(108).Text("moov");
    Box(noHeader, "trak", 100);
    cases.push_back({"moov without its movie header", noHeader, "MOV", nullptr, 0});
  }
  return cases;
}

TEST(BoxScanners, WalkTopLevelBoxesAtTwoPositions) {
  for (const auto& c : WalkCases()) {
    for (uint64_t start : {10u, 62u}) {  // 62: the file crosses the 32 KiB chunk boundary
      SCOPED_TRACE(std::string(c.m_pszName) + " at sector " + std::to_string(start));
      Bytes file;
      file.Raw(c.m_file).Text("zzzz");  // no box type follows
      auto f = ExpectCarved(file, c.m_pszLabel, start, c.m_pszExtension, c.m_nSize);
      if (f) EXPECT_EQ(f->m_nEnd, start + (c.m_nSize - 1) / 512);  // the sector holding the last byte
    }
  }
}

TEST(BoxScanners, BrandTableChoosesTheExtension) {
  const std::map<std::string, std::string> table = {
      {"3gp5", "mp4"}, {"isom", "mp4"}, {"avc1", "mp4"}, {"mp42", "m4v"}, {"M4A ", "m4a"},
      {"3gp4", "3gp"}, {"3gp6", "3gp"}, {"3gpX", "3gp"}, {"qt  ", "qt"},  {"qt x", "qt"},
      {"mp41", ""},    {"M4V ", ""},    {"iso2", ""},    {"M4B ", ""},    {"kddi", ""},
  };
  for (const auto& [brand, extension] : table) {
    Bytes b = Ftyp(brand.c_str());
    std::u16string got(CMPEGScanner::ExtensionForBrand(b.m_b.data()));
    EXPECT_EQ(Utf16ToUtf8(got), extension) << brand;
  }
  Bytes msnv = Ftyp("MSNV");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(CMPEGScanner::ExtensionForBrand(msnv.m_b.data()))), "mp4");
  msnv.m_b[16] = 'x';
  EXPECT_TRUE(CMPEGScanner::ExtensionForBrand(msnv.m_b.data()).empty());
}

// A medium larger than memory: zeros except for the pieces placed in it.
class SparseDevice : public IBlockDevice {
 public:
  explicit SparseDevice(uint64_t size) : m_nSize(size) {}
  void Place(uint64_t at, const std::vector<uint8_t>& bytes) { m_pieces[at] = bytes; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    count = size_t(std::min<uint64_t>(count, m_nSize - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, count);
    for (const auto& [at, bytes] : m_pieces)
      for (size_t k = 0; k < bytes.size(); ++k)
        if (at + k >= offset && at + k < offset + count) out[at + k - offset] = bytes[k];
    return int64_t(count);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return 512; }

 private:
  uint64_t m_nSize;
  std::map<uint64_t, std::vector<uint8_t>> m_pieces;
};

// A movie over 4 GiB whose mdat carries a 64-bit size: the whole size counts, not its low 32 bits.
TEST(BoxScanners, SixtyFourBitMdatSizeIsUsedWhole) {
  const uint64_t mdat = 0x100000200;  // low 32 bits: 512
  const uint64_t start = 100;
  for (const char* brand : {"isom", "qt  "}) {
    SCOPED_TRACE(brand);
    Bytes head = Ftyp(brand);
    head.BE32(1).Text("mdat").BE64(mdat);
    Bytes moov;
    Box(moov, "moov", 1000);
    moov.Text("zzzzzzzz");
    auto device = std::make_unique<SparseDevice>(6ull << 30);
    device->Place(start * 512, head);
    device->Place(start * 512 + 24 + mdat, moov);
    auto drive = std::make_unique<NIMB_CDiskDrive>();
    drive->AttachDevice(std::move(device));
    ScanState state;
    state.m_nState = kStateScanning;
    for (int which = 0; which < 2; ++which) {
      std::unique_ptr<CBaseScanner> scanner;
      if (which == 0) scanner = std::make_unique<CMOVScanner>();
      else scanner = std::make_unique<CMPEGScanner>();
      scanner->Attach(drive.get(), &state);
      uint8_t sector[512] = {};
      drive->ReadBytesAt(sector, 512, start * 512);
      drive->MoveDevicePointer(int64_t(128 * 512), 0);
      ASSERT_TRUE(scanner->MatchHeader(sector, 64, 36));
      ASSERT_TRUE(scanner->MeasureFile(sector));
      EXPECT_EQ(scanner->m_nStartSector, start);
      EXPECT_EQ(scanner->m_nFileSize, 24 + mdat + 1000);
      EXPECT_EQ(scanner->m_nEndSector, start + (24 + mdat + 1000 - 1) / 512);
    }
  }
}

// A box that reaches past the end of the medium ends the file there; a 64-bit size near 2^64 cannot wrap.
TEST(BoxScanners, BoxBeyondTheMediumEndsAtTheMediumEnd) {
  for (uint64_t size : {uint64_t(0x100000200), ~uint64_t(0)}) {
    Bytes b = Ftyp("isom");
    b.BE32(1).Text("mdat").BE64(size);
    auto r = Carve(MediumBuilder(100).Place(40, b).Bytes(), {"MP4"});
    const Find* f = r.At(40);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_nSize, 60u * 512);
    EXPECT_EQ(f->m_nEnd, 99u);
  }
}

TEST(BoxScanners, MovRejectsAFirstBoxOfTwoGigabytes) {
  Bytes b;
  b.BE32(0x80000000).Text("ftypisom").PadTo(600, 0);
  DirectRun run;
  CMOVScanner mov;
  EXPECT_EQ(run.Run(mov, MediumBuilder(40).Place(3, b).Bytes(), 3), 0);
}

TEST(BoxScanners, CancelDuringTheWalkRejectsAndMarksStopped) {
  Bytes b = Ftyp("isom");
  Box(b, "mdat", 1000);
  for (int which = 0; which < 2; ++which) {
    std::unique_ptr<CBaseScanner> scanner;
    if (which == 0) scanner = std::make_unique<CMOVScanner>();
    else scanner = std::make_unique<CMPEGScanner>();
    DirectRun run;
    EXPECT_EQ(run.Run(*scanner, MediumBuilder(20).Place(2, b).Bytes(), 2, kStateCancelRequested), 0);
    EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
  }
}

}  // namespace
}  // namespace kovra::test
