/*
 * Checks the kind, length and end sector that CTiffScanner and CORFScanner report for
 * TIFF-structured files. Tiff writes headers, IFDs and arrays at chosen offsets; Strip, WithMake
 * and Padded compose the entry lists; and a case pairs a function that builds a file with the
 * expected answer. RunCases puts the file at sector 60, probes it with a new scanner and compares.
 * Image data is referred to but not written, so a length follows from the numbers stated in the
 * file and not from how many bytes were built.
 */
#include <gtest/gtest.h>

#include <functional>

#include "scanners/raw/ORFScanner.h"
#include "scanners/raw/TiffScanner.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// Types 7 and 5 appear below as bare numbers. Their elements take 1 and 8 bytes, so 3 elements of
// type 5 at 15000 end at 15024.
enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4 };

// An IFD entry of 12 bytes in the file. m_nValue is the value itself when count x element size is
// at most 4 bytes, and otherwise the offset of the data.
struct Entry {
  uint16_t m_nTag, m_nType;
  uint32_t m_nCount, m_nValue;
};

// A TIFF-structured file: header, then IFDs, arrays and strings written at chosen offsets. Unwritten
// bytes are zero.
struct Tiff {
  FileBytes f;
  explicit Tiff(bool littleEndian = true, uint32_t firstIfd = 8, uint16_t version = 42) {
    f.m_nFill = 0;
    f.m_bLittleEndian = littleEndian;
    f.Text(0, littleEndian ? "II" : "MM").U16(2, version).U32(4, firstIfd);
  }
  // An IFD takes 2 + 12 x entries + 4 bytes, so one with 2 entries at 20000 ends at 20030.
  // Overlaps are not checked here: the offsets a case picks must keep IFDs, arrays and text apart.
  Tiff& Ifd(uint32_t at, const std::vector<Entry>& entries, uint32_t next = 0) {
    f.U16(at, uint16_t(entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) {
      const size_t p = at + 2 + 12 * k;
      // The value is written as one 32-bit number. In a little-endian file this also suits a
      // single kShort, but a big-endian reader takes a short from the upper half, so the
      // big-endian cases keep to kLong.
      f.U16(p, entries[k].m_nTag).U16(p + 2, entries[k].m_nType).U32(p + 4, entries[k].m_nCount).U32(p + 8, entries[k].m_nValue);
    }
    f.U32(at + 2 + 12 * entries.size(), next);
    return *this;
  }
  Tiff& Longs(uint32_t at, const std::vector<uint32_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) f.U32(at + 4 * i, values[i]);
    return *this;
  }
  Tiff& Text(uint32_t at, const std::string& s) {
    f.Text(at, s);
    return *this;
  }
  Tiff& Raw(uint32_t at, std::initializer_list<uint8_t> bytes) {
    size_t i = at;
    for (uint8_t b : bytes) f.U8(i++, b);
    return *this;
  }
  // Returns a copy, so a chain of calls on a temporary Tiff can end here.
  std::vector<uint8_t> Bytes(size_t minSize = 0) {
    f.Grow(minSize);
    return f.m_b;
  }
};

// Filler entries the walker passes over (ImageWidth), to reach a wanted entry count.
std::vector<Entry> Padded(std::vector<Entry> entries, size_t count) {
  while (entries.size() < count) entries.push_back({256, kShort, 1, 16});
  return entries;
}
std::vector<Entry> Strip(uint32_t pos, uint32_t len, std::vector<Entry> more = {}) {
  more.insert(more.begin(), {{273, kLong, 1, pos}, {279, kLong, 1, len}});
  return more;
}
std::vector<Entry> WithMake(uint32_t makeAt, const std::string& make, std::vector<Entry> more) {
  // The count includes a closing zero, which the case need not write because unwritten bytes are
  // zero. The text itself has to be written at makeAt separately.
  more.insert(more.begin(), {271, kAscii, uint32_t(make.size() + 1), makeAt});
  return more;
}

// The header is not recognised at all, whereas an answer of 0 means that it matched and the file
// was then rejected.
constexpr int kNoMatch = -1;
constexpr uint64_t kAny = UINT64_MAX;

struct TiffCase {
  const char* m_pszName;
  // Builds the file only when its case runs, so a list of cases holds no file data.
  std::function<std::vector<uint8_t>()> m_fnFile;
  int m_nAnswer;
  const char* m_pszKind;
  uint64_t m_nSize;  // kAny: not checked
};

// From sector 60 of 100 there are 40 x 512 = 20480 bytes left on the medium. A reference has to
// start below that offset to count, while its data may run past it, as 4096 + 100000 does.
template <class TScanner>
void RunCases(const std::vector<TiffCase>& cases, uint32_t sectorSize = 512) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    TScanner scanner;
    // At sector 60 the IFDs and data of every file lie across the 32 KiB chunk boundary at 64.
    const auto r = Probe(scanner, MediumBuilder(100).Place(60, c.m_fnFile()).Bytes(), 60, kStateScanning, sectorSize);
    EXPECT_EQ(r.m_nAnswer, c.m_nAnswer);
    if (c.m_nAnswer == kNoMatch) continue;
    if (c.m_nAnswer == 0) {
      EXPECT_EQ(r.m_nEnd, 61u) << "a rejected first IFD leaves the end sector at start + 1";
      continue;
    }
    EXPECT_EQ(r.m_nStart, 60u);
    EXPECT_EQ(r.m_strKind, c.m_pszKind);
    // The end offset is length / 512 with nothing taken off: 8192 gives sector 76 and 104096 gives
    // 60 + 203. A case with kAny checks only that the walk ends with a find of the right kind.
    if (c.m_nSize != kAny) {
      EXPECT_EQ(r.m_nSize, c.m_nSize);
      EXPECT_EQ(r.m_nEnd, 60 + c.m_nSize / 512);
    }
  }
}

std::vector<TiffCase> ExtentCases() {
  return {
      {"one strip: the file ends with its image data", [] { return Tiff().Ifd(8, Strip(4096, 100000)).Bytes(); }, 1,
       "tiff", 104096},
      {"8192 bytes: end sector start + 16", [] { return Tiff().Ifd(8, Strip(4096, 4096)).Bytes(); }, 1, "tiff", 8192},
      {"three strips: the furthest strip counts, not the last one",
       [] {
         // Offsets and byte counts are paired by index: 4096 + 1000, 9000 + 3000 and 8000 + 200.
         // The middle strip reaches furthest, to 12000.
         return Tiff()
             .Ifd(8, {{273, kLong, 3, 200}, {279, kLong, 3, 220}})
             .Longs(200, {4096, 9000, 8000})
             .Longs(220, {1000, 3000, 200})
             .Bytes();
       },
       1, "tiff", 12000},
      {"big-endian strip arrays are read like little-endian ones",
       [] {
         return Tiff(false)
             .Ifd(8, {{273, kLong, 3, 200}, {279, kLong, 3, 220}})
             .Longs(200, {4096, 9000, 8000})
             .Longs(220, {1000, 3000, 200})
             .Bytes();
       },
       1, "tiff", 12000},
      {"16-bit strip byte counts",
       [] {
         // Read as little-endian shorts, the six bytes are 1000, 3000 and 200, the same counts as
         // in the cases above. Reading them as 32-bit values would give other lengths.
         return Tiff().Ifd(8, {{273, kLong, 3, 200}, {279, kShort, 3, 220}}).Longs(200, {4096, 9000, 8000})
             .Raw(220, {0xE8, 0x03, 0xB8, 0x0B, 0xC8, 0x00}).Bytes();
       },
       1, "tiff", 12000},
      {"tiles: every pair counts like strips",
       [] {
         return Tiff()
             .Ifd(8, {{322, kShort, 1, 256}, {324, kLong, 4, 300}, {325, kLong, 4, 320}})
             .Longs(300, {1000, 9000, 3000, 6000})
             .Longs(320, {1000, 1000, 1000, 500})
             .Bytes();
       },
       1, "tiff", 10000},
      {"values stored outside their entries count: an ICC profile after the strips",
       [] { return Tiff().Ifd(8, Strip(1000, 2000, {{34675, 7, 5000, 3000}})).Bytes(); }, 1, "tiff", 8000},
      {"sub-IFD, Exif and GPS IFDs and their data are reached",
       [] {
         // The strip ends at 1100, the data of the two sub-IFDs at 2100 and 10000, the Exif data
         // at 15000 and the GPS data at 15024, which makes the length.
         return Tiff()
             .Ifd(8, Strip(1000, 100, {{330, kLong, 2, 100}, {34665, kLong, 1, 400}, {34853, kLong, 1, 600}}))
             .Longs(100, {200, 300})
             .Ifd(200, Strip(2000, 100))
             .Ifd(300, {{324, kLong, 1, 9000}, {325, kLong, 1, 1000}})
             .Ifd(400, {{37500, 7, 4000, 11000}, {256, kShort, 1, 1}})
             .Ifd(600, {{2, 5, 3, 15000}, {256, kShort, 1, 1}})
             .Bytes();
       },
       1, "tiff", 15024},
      {"fields straddling a sector boundary: IFD at 511",
       [] { return Tiff(true, 511).Ifd(511, Strip(3000, 1000)).Bytes(); }, 1, "tiff", 4000},
      {"first IFD with 1 entry is rejected", [] { return Tiff().Ifd(8, {{273, kLong, 1, 4096}}).Bytes(); }, 0, "", 0},
      {"first IFD with 86 entries is rejected", [] { return Tiff().Ifd(8, Padded(Strip(4096, 10), 86)).Bytes(); }, 0,
       "", 0},
      {"85 entries are walked", [] { return Tiff().Ifd(8, Padded(Strip(4096, 10), 85)).Bytes(); }, 1, "tiff", 4106},
      {"next IFD beyond 300 MiB is not read",
       [] { return Tiff().Ifd(8, Strip(2000, 48), 314572801).Bytes(); }, 1, "tiff", 2048},
      {"references beyond the medium are ignored; data starting on it counts also past its end",
       [] {
         // The second strip, the sub-IFD pointer and the text start past the end of the medium and
         // drop out. The first strip starts on it, so its 100000 bytes count in full.
         return Tiff()
             .Ifd(8, {{273, kLong, 2, 200}, {279, kLong, 2, 220}, {330, kLong, 1, 1000000}, {270, kAscii, 40, 0xFFFFFF00}})
             .Longs(200, {4096, 0xFFFFFFFF})
             .Longs(220, {100000, 100})
             .Bytes();
       },
       1, "tiff", 104096},
      {"next-IFD loop is walked once",
       [] { return Tiff().Ifd(8, Strip(2000, 48), 100).Ifd(100, Strip(3000, 100), 8).Bytes(); }, 1, "tiff", 3100},
      {"Exif pointer back to the first IFD",
       [] { return Tiff().Ifd(8, Strip(2000, 48, {{34665, kLong, 1, 8}})).Bytes(); }, 1, "tiff", 2048},
      {"sub-IFD array of 2^32 - 1 elements ends within the walk budget",
       [] { return Tiff().Ifd(8, Strip(2000, 48, {{330, kLong, 0xFFFFFFFF, 200}})).Bytes(); }, 1, "tiff", kAny},
      {"sub-IFDs nested deeper than the depth bound",
       [] {
         // Level k at 100 + 64k holds a strip ending at 10010 + 100k and a SubIFDs link to level k + 1.
         Tiff t(true, 100);
         // An IFD with 3 entries takes 42 bytes, so steps of 64 keep the levels apart. The chain
         // has 40 levels, and kMaxIfdDepth must not exceed that, or the chain would end before the
         // bound is reached. Counting from 0, the last level walked is kMaxIfdDepth - 1.
         for (uint32_t k = 0; k < 40; ++k)
           t.Ifd(100 + 64 * k, Strip(10000 + 100 * k, 10, {{330, kLong, 1, 100 + 64 * (k + 1)}}));
         return t.Bytes();
       },
       1, "tiff", 10010 + 100 * (CTiffBaseScanner::kMaxIfdDepth - 1)},
  };
}

TEST(TiffScanner, ExtentFromImageDataIfdEndsAndBounds) { RunCases<CTiffScanner>(ExtentCases()); }

// The expected sector numbers are the same as for 512-byte sectors, so the larger sector size must
// change neither start nor end.
TEST(TiffScanner, MediumWith4096ByteSectorsIsWalkedIn512ByteUnits) { RunCases<CTiffScanner>(ExtentCases(), 4096); }

TEST(TiffScanner, KindFromHeaderAndMaker) {
  auto maker = [](const std::string& make) {
    return [make] { return Tiff().Ifd(8, WithMake(200, make, Strip(4096, 1000))).Text(200, make).Bytes(); };
  };
  // The three marker cases put the first IFD at 16, which leaves bytes 8 to 15 free for the
  // marker. NIKOS shows that sharing the first four letters with a known maker is not enough. The
  // kind has no effect on the length here, which stays 4096 + 1000 = 5096.
  const std::vector<TiffCase> cases = {
      {"II CR marker", [] { return Tiff(true, 16).Text(8, "CR").Ifd(16, Strip(4096, 1000)).Bytes(); }, 1, "cr2", 5096},
      {"MM RC marker", [] { return Tiff(false, 16).Text(8, "RC").Ifd(16, Strip(4096, 1000)).Bytes(); }, 1, "cr2", 5096},
      {"IIII at 8", [] { return Tiff(false, 16).Text(8, "IIII").Ifd(16, Strip(4096, 1000)).Bytes(); }, 1, "iiq", 5096},
      {"BigTIFF", [] { return Tiff(true, 8, 43).Ifd(8, Strip(4096, 1000)).Bytes(); }, kNoMatch, "", 0},
      {"Canon CRW", [] { return Tiff(true, 26, 0x1A).Text(6, "HEAPCCDR").Bytes(600); }, kNoMatch, "", 0},
      {"ORF header", [] { return Tiff(true, 8, 0x4F52).Ifd(8, Strip(4096, 1000)).Bytes(); }, kNoMatch, "", 0},
      {"NIKON CORPORATION", maker("NIKON CORPORATION"), 1, "NEF", 5096},
      {"NIKOS", maker("NIKOS"), 1, "tiff", 5096},
      {"Canon then a zero byte", maker(std::string("Canon\0Canon", 11)), 1, "tiff", 5096},
      {"PENTAX Corporation", maker("PENTAX Corporation"), 1, "PEF", 5096},
      {"SAMSUNG", maker(std::string("SAMSUNG\0", 8)), 1, "PEF", 5096},
      {"Leica Camera AG", maker("Leica Camera AG"), 1, "PEF", 5096},
      {"SONY, model name DSC-R1 at Make + 6", maker(std::string("SONY\0\0DSC-R1", 12)), 1, "sr2", 5096},
      {"Hasselblad", maker("Hasselblad"), 1, "3fr", 5096},
      {"RICOH", maker("RICOH "), 1, "Richo", 5096},
      {"Mamiya", maker("Mamiya"), 1, "MEF", 5096},
  };
  RunCases<CTiffScanner>(cases);
}

TEST(TiffScanner, EveryKindIsMeasuredToItsFurthestReference) {
  const std::vector<TiffCase> cases = {
      {"Sony DSLR-A100: the length stated 148 bytes past the last image data",
       [] {
         // The strip ends at 10000 + 2000 = 12000. The number stored at 12000 + 148 = 12148 then
         // takes the place of that end as the length.
         return Tiff()
             .Ifd(8, {{271, kAscii, 5, 200}, {272, kAscii, 10, 210}, {273, kLong, 1, 10000}, {279, kLong, 1, 2000}})
             .Text(200, "SONY")
             .Text(210, "DSLR-A100")
             .Longs(12148, {50000})
             .Bytes();
       },
       1, "arw", 50000},
      {"Pentax DNG with its first IFD at 4096: the raw strip, not the IFD's end",
       [] {
         // With 20 entries the IFD ends at 4096 + 2 + 240 + 4 = 4342, well below the strip's end
         // at 8000 + 50000 = 58000.
         return Tiff(true, 4096)
             .Ifd(4096, Padded(WithMake(200, "PENTAX Corporation",
                                        Strip(8000, 50000, {{50706, kByte, 4, 0x00000401}, {50708, kAscii, 10, 220}})),
                               20))
             .Text(200, "PENTAX Corporation")
             .Bytes();
       },
       1, "DNG", 58000},
      {"DNG: the raw data of the first IFD, not the preview of the latest sub-IFD",
       [] {
         // The strip of the sub-IFD ends at 1500. Although that IFD is read after the first one,
         // it must not replace the larger end of 58000.
         return Tiff()
             .Ifd(8, WithMake(200, "Leica Camera AG",
                              Strip(8000, 50000, {{330, kLong, 1, 300}, {50706, kByte, 4, 0x401}, {50708, kAscii, 10, 220}})))
             .Text(200, "Leica Camera AG")
             .Ifd(300, Strip(1000, 500))
             .Bytes();
       },
       1, "DNG", 58000},
      {"Mamiya: an IFD beyond the image data counts",
       [] { return Tiff().Ifd(8, WithMake(200, "Mamiya", Strip(1000, 2000)), 20000).Text(200, "Mamiya").Ifd(20000, Padded({}, 2)).Bytes(); },
       1, "MEF", 20030},
      {"3fr: a value field that is no reference does not stretch the file",
       [] {
         // Tag 256 holds a plain number. Taken for an offset, 9000 would push the end past the
         // 3000 that the strip gives.
         return Tiff().Ifd(8, WithMake(200, "Hasselblad", Strip(1000, 2000, {{256, kLong, 1, 9000}}))).Text(200, "Hasselblad").Bytes();
       },
       1, "3fr", 3000},
      {"text held in the value field is no offset: a 2-character Make",
       [] { return Tiff().Ifd(8, Strip(1000, 2000, {{271, kAscii, 2, 0xFFFF008C}})).Bytes(); }, 1, "tiff", 3000},
      {"text at an offset on the medium stretches the file",
       [] { return Tiff().Ifd(8, Strip(1000, 2000, {{270, kAscii, 30, 7000}})).Bytes(); }, 1, "tiff", 7030},
  };
  RunCases<CTiffScanner>(cases);
}

// The stop request is pending before the walk starts. The scanner has to answer 0 and also move
// the state on to kStateStopped.
TEST(TiffScanner, StopRequestAmongTheFirstIfdsEntriesRejects) {
  CTiffScanner scanner;
  const auto r = Probe(scanner, MediumBuilder(100).Place(3, Tiff().Ifd(8, Strip(4096, 100)).Bytes()).Bytes(), 3,
                       kStateCancelRequested);
  EXPECT_EQ(r.m_nAnswer, 0);
  EXPECT_EQ(r.m_nStateAfter, kStateStopped);
}

TEST(ORFScanner, HeaderKindsAndImageDataEnd) {
  auto orf = [](bool le, uint16_t version) {
    // The second strip starts at 20000, still within the 20480 bytes left on the medium, and its
    // end at 120000 lies beyond the first strip's 104096.
    return [le, version] {
      // The strip of the next IFD reaches further than the first.
      return Tiff(le, 8, version).Ifd(8, Strip(4096, 100000), 300).Ifd(300, Strip(20000, 100000)).Bytes();
    };
  };
  // The version is written in the file's own byte order, so the same two letters need different
  // numbers: RS is 0x5352 after II and 0x5253 after MM.
  const std::vector<TiffCase> cases = {
      {"II RO", orf(true, 0x4F52), 1, "orf", 120000},
      {"II RS", orf(true, 0x5352), 1, "orf", 120000},
      {"MM OR", orf(false, 0x4F52), 1, "orf", 120000},
      {"MM RS", orf(false, 0x5253), 1, "orf", 120000},
      {"II U: Panasonic", orf(true, 0x0055), 1, "raw", 120000},
      {"MM U: Panasonic", orf(false, 0x0055), 1, "raw", 120000},
      {"Panasonic raw data offset with an unusable strip offset",
       [] {
         // The strip offset 0xFFFFFFFF is not on the medium, so the start comes from tag 280 and
         // the byte count from tag 279: 5000 + 9000 = 14000.
         return Tiff(true, 8, 0x0055).Ifd(8, Strip(0xFFFFFFFF, 9000, {{280, kLong, 1, 5000}})).Bytes();
       },
       1, "raw", 14000},
      {"ORF without image data: accepted with length 0",
       [] { return Tiff(true, 8, 0x4F52).Ifd(8, Padded({}, 3)).Bytes(); }, 1, "orf", 0},
      {"standard TIFF header", [] { return Tiff().Ifd(8, Strip(4096, 100)).Bytes(); }, kNoMatch, "", 0},
  };
  RunCases<CORFScanner>(cases);
}

}  // namespace
}  // namespace kovra::test
