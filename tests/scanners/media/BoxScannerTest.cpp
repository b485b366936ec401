/*
 * Crafts ISO media and QuickTime files box by box and checks where the scanner's walk over the
 * top-level boxes ends and which extension the find gets. The table of walk cases goes through a
 * whole carve, at two positions on the medium. The brand table calls the extension choice
 * directly, without a medium. The remaining tests cover what the table cannot: a movie larger than
 * 4 GiB on a computed medium, sizes that pass the medium's end, and a cancel request. Where a
 * scanner is driven by hand, the header match has to come before the measuring.
 */
#include <gtest/gtest.h>

#include <map>

#include "scanners/media/IsoMediaScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// `size` counts the 8-byte header, as the size field does, so it must be at least 8: a smaller
// value would wrap in `size - 8`. Exactly 8 gives a box without a body, such as "wide".
Bytes& Box(Bytes& b, const char* type, uint32_t size) {
  b.BE32(size).Text(type);
  return b.Fill(size - 8, 0x11);
}

// Size, type, major brand, version and one compatible brand take 20 bytes; the default size of 24
// leaves four zero bytes after them.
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
  // The expected length in bytes, 0 when no find is expected.
  uint64_t m_nSize;
};

std::vector<WalkCase> WalkCases() {
  std::vector<WalkCase> cases;
  {
    Bytes b = Ftyp("isom");
    Box(b, "moov", 100);
    Box(b, "mdat", 1000);
    // Read as a box header, these bytes have a type with zero bytes in it, so the file ends at 24
    // + 100 + 1000 = 1124.
    b.U8(0).Text("junk");
    cases.push_back({"moov then mdat ends after mdat", b, "MP4", "mp4", 1124});
    cases.push_back({"an isom file is mp4 whatever row is ticked", b, "MOV", "mp4", 1124});
  }
  {
    Bytes b = Ftyp("isom");
    Box(b, "mdat", 700);
    Box(b, "moov", 300);
    Box(b, "moof", 200);
    Box(b, "mdat", 500);
    Box(b, "mfra", 100);
    cases.push_back({"movie fragments are walked to the last box", b, "MOV", "mp4", 1824});
  }
  {
    // Camera files: wide, free, skip, uuid, meta and udta at top level, mdat before moov, 64-bit mdat.
    Bytes b = Ftyp("qt  ");
    Box(b, "wide", 8);
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. It counts the
    // 16-byte header too: 16 + 1000 = 1016.
    b.BE32(1).Text("mdat").BE64(1016).Fill(1000, 0x22);
    Box(b, "uuid", 60);
    Box(b, "meta", 80);
    Box(b, "udta", 40);
    Box(b, "moov", 200);
    Box(b, "skip", 12);
    Box(b, "free", 16);
    cases.push_back({"camera boxes of any type, 64-bit mdat", b, "QT", "mov", 1456});
  }
  {
    // The size field fills bytes 508 to 511 and the type starts at 512, so one header has to be
    // read from two sectors.
    Bytes b = Ftyp("isom", 508);  // the next header's type lies in the second sector
    Box(b, "mdat", 2000);
    b.Fill(8, 0);
    cases.push_back({"box header at index 508", b, "MP4", "mp4", 2508});
  }
  {
    Bytes b = Ftyp("M4A ");
    Box(b, "moov", 100);
    // The mdat box is left out altogether: 24 + 100 = 124.
    b.BE32(0).Text("mdat").Fill(3000, 0x33);
    cases.push_back({"box of size 0 ends the walk at its own offset", b, "M4A", "m4a", 124});
  }
  {
    Bytes b = Ftyp("3gp6");
    Box(b, "moov", 100);
    // Stepping on by 8 bytes would land inside this box's own header.
    b.BE32(1).Text("mdat").BE64(8).Fill(100, 0x33);  // 64-bit size below its own 16-byte header
    cases.push_back({"64-bit size below the header ends the walk", b, "3GP", "3gp", 124});
  }
  {
    Bytes b = Ftyp("heic");
    Box(b, "meta", 300);
    // 24 + 300 + 700 = 1024: the last byte is 1023, so the end sector is the second one, not the
    // third.
    Box(b, "mdat", 700);
    cases.push_back({"file of exactly 1024 bytes", b, "HEIC", "heic", 1024});
  }
  {
    Bytes b = Ftyp("isom");
    Box(b, "mdat", 1000);
    Bytes next = Ftyp("isom");
    Box(next, "mdat", 600);
    b.Raw(next);
    cases.push_back({"another ftyp ends the file", b, "MP4", "mp4", 1024});
  }
  {
    Bytes b = Ftyp("isom");
    Box(b, "mdat", 1000);
    // Unlike an mdat box, which is cut at the medium's end (see
    // BoxBeyondTheMediumEndsAtTheMediumEnd), a box of unknown type has to fit to be counted.
    b.BE32(0x7FFFFF00).Text("abcd");  // a type like a box's, but it would run past the medium
    cases.push_back({"an unknown box past the medium is none", b, "MP4", "mp4", 1024});
    Bytes c = Ftyp("isom");
    Box(c, "mdat", 1000);
    Box(c, "abcd", 200);
    c.Text("\x01\x02\x03\x04zz\xff\xfe");
    cases.push_back({"an unknown box that fits is walked", c, "MP4", "mp4", 1224});
  }
  {
    Bytes b = Ftyp("isom", 12);  // shorter than a file type box with its brands
    Box(b, "mdat", 1000);
    cases.push_back({"a file type box below 16 bytes is none", b, "MP4", nullptr, 0});
    Bytes c = Ftyp("isom");
    c.Fill(8, 0);
    cases.push_back({"a file type box alone is none", c, "MP4", nullptr, 0});
  }
  {
    // QuickTime movies without an "ftyp" box: a "moov" box that starts with its movie header is needed.
    Bytes movie;
    Box(movie, "mdat", 1500);
    // 108 is the 8-byte moov header plus the 100-byte mvhd box, which has to come first inside it;
    // the case with a trak box in its place gives no find.
    movie.BE32(108).Text("moov");
    Box(movie, "mvhd", 100);
    movie.Fill(8, 0);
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
  {
    // A motion photo: an image file with a movie right after its last box is kept whole.
    Bytes b = Ftyp("heic");
    Box(b, "meta", 300);
    Box(b, "mdat", 700);
    Bytes movie = Ftyp("mp42");
    Box(movie, "moov", 200);
    Box(movie, "mdat", 900);
    // 1024 bytes of image and 24 + 200 + 900 = 1124 of movie make 2148. Here the second file type
    // box does not end the file because it opens a movie after an image; the next case has an
    // image after an image and stops at 24 + 700 = 724.
    b.Raw(movie).Fill(8, 0);
    cases.push_back({"HEIC with an appended movie", b, "HEIC", "heic", 2148});
    Bytes two = Ftyp("heic");
    Box(two, "mdat", 700);
    Bytes image = Ftyp("heic");
    Box(image, "mdat", 300);
    two.Raw(image);
    cases.push_back({"HEIC followed by another image", two, "HEIC", "heic", 724});
  }
  return cases;
}

TEST(BoxScanners, WalkTopLevelBoxesAtTwoPositions) {
  for (const auto& c : WalkCases()) {
    for (uint64_t start : {10u, 62u}) {  // 62: the file crosses the 32 KiB chunk boundary
      SCOPED_TRACE(std::string(c.m_pszName) + " at sector " + std::to_string(start));
      Bytes file;
      // Eight zero bytes read as a box of size 0, which ends the walk whatever the medium holds
      // after the file.
      file.Raw(c.m_file).Fill(8, 0);  // no box follows
      auto f = ExpectCarved(file, c.m_pszLabel, start, c.m_pszExtension, c.m_nSize);
      if (f) EXPECT_EQ(f->m_nEnd, start + (c.m_nSize - 1) / 512);  // the sector holding the last byte
    }
  }
}

TEST(BoxScanners, BrandsChooseTheExtension) {
  struct Case {
    const char* m_pszMajor;
    std::vector<const char*> m_compatible;
    const char* m_pszExtension;
  };
  // The major brand decides where it is specific: "3gp6" stays 3gp although "isom" is listed. For
  // a general one such as "mif1", or an unknown one, the compatible brands are consulted, and mp4
  // is what remains when they say nothing either.
  const Case cases[] = {
      {"heic", {"mif1", "heic"}, "heic"}, {"heix", {}, "heic"},  {"heim", {}, "heic"},
      {"heis", {}, "heic"},               {"hevc", {}, "heic"},  {"hevx", {}, "heic"},
      {"mif1", {"mif1", "heic"}, "heic"}, {"mif1", {"miaf"}, "heif"}, {"mif2", {}, "heif"},
      {"msf1", {"msf1", "iso8"}, "heif"}, {"mif1", {"avif", "mif1"}, "avif"}, {"avif", {"mif1", "miaf"}, "avif"},
      {"avis", {"avif", "msf1"}, "avif"}, {"crx ", {"crx ", "isom"}, "cr3"}, {"M4A ", {"M4A ", "isom"}, "m4a"},
      {"M4B ", {}, "m4a"},                {"M4V ", {"M4V ", "mp42"}, "m4v"}, {"isom", {"isom", "avc1"}, "mp4"},
      {"mp41", {}, "mp4"},                {"mp42", {"mp42", "isom"}, "mp4"}, {"qt  ", {"qt  "}, "mov"},
      {"3gp4", {}, "3gp"},                {"3gp5", {}, "3gp"},   {"3gp6", {"isom"}, "3gp"},
      {"3gg6", {}, "3gp"},                {"3g2a", {}, "3g2"},   {"kddi", {"3g2a"}, "3g2"},
      {"XAVC", {"mp42", "iso2"}, "mp4"},  {"zzzz", {"zzzz", "qt  "}, "mov"}, {"zzzz", {}, "mp4"},
  };
  for (const Case& c : cases) {
    Bytes b;
    // 16 bytes up to and including the version, then 4 for each compatible brand.
    b.BE32(uint32_t(16 + 4 * c.m_compatible.size())).Text("ftyp").Text(c.m_pszMajor).BE32(0);
    for (const char* brand : c.m_compatible) b.Text(brand);
    std::u16string got(CIsoMediaScanner::ExtensionForBrands(b.m_b.data(), b.m_b.size()));
    EXPECT_EQ(Utf16ToUtf8(got), c.m_pszExtension) << c.m_pszMajor;
  }
}

// A medium larger than memory: zeros except for the pieces placed in it.
class SparseDevice : public IBlockDevice {
 public:
  explicit SparseDevice(uint64_t size) : m_nSize(size) {}
  // Keeps a copy of the bytes. A second piece at the same offset replaces the first; where pieces
  // overlap, the one with the higher offset wins, as the map is read in ascending order.
  void Place(uint64_t at, const std::vector<uint8_t>& bytes) { m_pieces[at] = bytes; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    // A read across the end is shortened, and one starting at or past it returns 0.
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
    // The moov box lies where only the full size leads. With the low 32 bits alone the walk would
    // look for it at 24 + 512 = 536, among zeros.
    device->Place(start * 512 + 24 + mdat, moov);
    auto drive = std::make_unique<NIMB_CDiskDrive>();
    drive->AttachDevice(std::move(device));
    ScanState state;
    state.m_nState = kStateScanning;
    {
      auto scanner = std::make_unique<CIsoMediaScanner>();
      // The scanner gets plain pointers to the drive and the state; the inner block destroys it
      // before either of them.
      scanner->Attach(drive.get(), &state);
      uint8_t sector[512] = {};
      drive->ReadBytesAt(sector, 512, start * 512);
      // Leaves the pointer just behind the 64-sector chunk that starts at sector 64, the chunk
      // named in the call below: 64 + 36 = sector 100.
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
  // The second size is 2^64 - 1: added to the box's offset of 24 it would wrap to 23, in front of
  // the box itself.
  for (uint64_t size : {uint64_t(0x100000200), ~uint64_t(0)}) {
    Bytes b = Ftyp("isom");
    b.BE32(1).Text("mdat").BE64(size);
    auto r = Carve(MediumBuilder(100).Place(40, b).Bytes(), {"MP4"});
    const Find* f = r.At(40);
    ASSERT_NE(f, nullptr);
    // The medium has 100 sectors and the file starts at 40, which leaves 60.
    EXPECT_EQ(f->m_nSize, 60u * 512);
    EXPECT_EQ(f->m_nEnd, 99u);
  }
}

TEST(BoxScanners, CancelDuringTheWalkRejectsAndMarksStopped) {
  Bytes b = Ftyp("isom");
  Box(b, "mdat", 1000);
  {
    auto scanner = std::make_unique<CIsoMediaScanner>();
    DirectRun run;
    // These boxes would otherwise measure 1024 bytes, as in the walk cases, so the 0 comes from
    // the request set before the run.
    EXPECT_EQ(run.Run(*scanner, MediumBuilder(20).Place(2, b).Bytes(), 2, kStateCancelRequested), 0);
    EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
  }
}

}  // namespace
}  // namespace kovra::test
