/*
 * Builds compound files in memory and checks what COfficeScan makes of them: whether the header
 * matches, which extension the directory yields and how long the file is. A test sets the fields
 * of a Compound, Build() turns them into bytes, and MeasureBytes or MeasureOnFailingDevice puts
 * those bytes on a medium and runs the scanner's match and measure steps. A Measured with
 * m_bMatched set but m_bAccepted clear means the header passed and the measuring then refused the
 * file. Expected lengths count the header as one sector on top of the sectors described in
 * Compound.
 */
#include <gtest/gtest.h>

#include "scanners/docs/OfficeScan.h"
#include "tests/scanners/docs/DocsTestSupport.h"

namespace kovra::test {
namespace {

// Special FAT values rather than sector numbers: an unused sector, the end of a chain, a sector
// holding part of the FAT, and a sector holding part of the DIFAT.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// A compound file built from its parts: `sectors` sectors after the header, of which `fat` hold the FAT,
// `difat` the DIFAT, `directory` the directory (names in entry order, following that chain). Sectors in
// `holes` and from `used` on are marked free.
struct Compound {
  // The sector size as a power of two: 9 gives 512 bytes, 12 gives 4096.
  uint16_t m_nShift = 9;
  uint32_t m_nSectors = 4;
  // Order matters: with 512-byte sectors the first listed sector describes sectors 0 to 127, the
  // second 128 to 255, wherever they lie in the file.
  std::vector<uint32_t> m_fat = {0};
  std::vector<uint32_t> m_difat;
  // Needs room for every entry of m_names, at four per 512-byte sector.
  std::vector<uint32_t> m_directory = {1};
  std::vector<std::u16string> m_names = {u"Root Entry", u"WordDocument"};
  std::vector<uint32_t> m_holes;
  uint32_t m_nUsed = UINT32_MAX;       // sectors from here on are free (default: all in use)
  int64_t m_nDifatCountField = -1;     // header offset 72; -1: the number of DIFAT sectors
  bool m_bLoopDifat = false;           // the last DIFAT sector lists FAT sectors to its end and points to itself

  // Bounds are not checked: the FAT, DIFAT and directory sectors named in the fields must be below
  // m_nSectors, or the writes run past the buffer.
  std::vector<uint8_t> Build() const {
    const size_t size = size_t(1) << m_nShift, per = size / 4;
    std::vector<uint8_t> f((m_nSectors + 1) * size, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.data(), sig, 8);
    PutLE16(f, 24, 0x3E);
    PutLE16(f, 26, m_nShift == 9 ? 3 : 4);
    PutLE16(f, 28, 0xFFFE);
    PutLE16(f, 30, m_nShift);
    PutLE16(f, 32, 6);
    PutLE32(f, 44, uint32_t(m_fat.size()));
    PutLE32(f, 48, m_directory.empty() ? kEnd : m_directory[0]);
    PutLE32(f, 56, 4096);
    PutLE32(f, 60, kEnd);
    PutLE32(f, 68, m_difat.empty() ? kEnd : m_difat[0]);
    PutLE32(f, 72, m_nDifatCountField >= 0 ? uint32_t(m_nDifatCountField) : uint32_t(m_difat.size()));
    auto at = [&](uint32_t s) { return (size_t(s) + 1) * size; };
    for (size_t i = 0; i < 109; ++i) PutLE32(f, 76 + 4 * i, i < m_fat.size() ? m_fat[i] : kFree);
    // DIFAT sectors: per - 1 FAT sector numbers each, then the next DIFAT sector.
    size_t listed = std::min<size_t>(109, m_fat.size());
    // The header has taken the first 109 FAT sectors, so `listed` carries on from there across the
    // DIFAT sectors.
    for (size_t d = 0; d < m_difat.size(); ++d) {
      for (size_t j = 0; j + 1 < per; ++j) {
        const bool loopFill = m_bLoopDifat && d + 1 == m_difat.size();
        PutLE32(f, at(m_difat[d]) + 4 * j, listed < m_fat.size() ? m_fat[listed] : loopFill ? m_fat[0] : kFree);
        ++listed;
      }
      // The last slot of a DIFAT sector is the link, which is why the loop above stops one slot
      // short.
      const uint32_t next = d + 1 < m_difat.size() ? m_difat[d + 1] : m_bLoopDifat ? m_difat[d] : kEnd;
      PutLE32(f, at(m_difat[d]) + 4 * (per - 1), next);
    }
    // The FAT.
    auto setFat = [&](uint32_t s, uint32_t v) {
      // Sectors beyond the reach of the listed FAT sectors have no entry, so marking them is
      // skipped.
      if (s / per < m_fat.size()) PutLE32(f, at(m_fat[s / per]) + 4 * (s % per), v);
    };
    // Covers the whole FAT, not just the sectors present: with the default 4 sectors, entries 0 to
    // 3 are in use and 4 to 127 are free.
    for (uint32_t s = 0; s < m_fat.size() * per; ++s) {
      const bool free = s >= m_nSectors || s >= m_nUsed ||
                        std::find(m_holes.begin(), m_holes.end(), s) != m_holes.end();
      setFat(s, free ? kFree : kEnd);
    }
    // These marks must follow the general pass, which would overwrite them with kEnd. The last
    // directory sector gets no link below and keeps the kEnd from that pass.
    for (uint32_t s : m_fat) setFat(s, kFatSect);
    for (uint32_t s : m_difat) setFat(s, kDifSect);
    for (size_t i = 0; i + 1 < m_directory.size(); ++i) setFat(m_directory[i], m_directory[i + 1]);
    // Directory entries: names only.
    const size_t perDir = size / 128;
    // The buffer is already zero, which ends each name. Entry 4 of a 512-byte-sector file goes to
    // the start of the second directory sector.
    for (size_t i = 0; i < m_names.size(); ++i) {
      const size_t base = at(m_directory[i / perDir]) + (i % perDir) * 128;
      for (size_t u = 0; u < m_names[i].size(); ++u) PutLE16(f, base + 2 * u, m_names[i][u]);
    }
    return f;
  }
};

std::vector<std::u16string> Names(std::initializer_list<std::u16string> names) { return names; }

// Three chained directory sectors hold twelve entries, so the ninth name is really present in the
// file and is refused for its position alone.
TEST(OfficeScan, KindComesFromTheFirstKnownStreamAmongEightEntries) {
  struct Case {
    const char* m_pszWhat;
    std::vector<std::u16string> m_names;
    const char* m_pszExtension;  // nullptr: rejected
  };
  const std::u16string filler = u"\x05SummaryInformation";
  const Case cases[] = {
      {"third entry WordDocument", Names({u"Root Entry", u"1Table", u"WordDocument"}), "doc"},
      {"Pictures before the PowerPoint stream", Names({u"Root Entry", u"Pictures", u"PowerPoint Document"}), "ppt"},
      {"PowerPoint's own stream name", Names({u"Root Entry", u"PowerPoint Document"}), "ppt"},
      {"Workbook", Names({u"Root Entry", u"Workbook"}), "xls"},
      {"VisioDocument as eighth", Names({u"R", filler, filler, filler, filler, filler, filler, u"VisioDocument"}), "vsd"},
      {"Workbook as ninth", Names({u"R", filler, filler, filler, filler, filler, filler, filler, u"Workbook"}), nullptr},
      {"case differs", Names({u"Root Entry", u"worddocument"}), nullptr},
      {"an installer package", Names({u"Root Entry", u"\x05SummaryInformation"}), nullptr},
  };
  for (const auto& c : cases) {
    Compound doc;
    doc.m_nSectors = 6;
    doc.m_directory = {1, 2, 3};
    doc.m_names = c.m_names;
    COfficeScan scanner;
    const Measured m = MeasureBytes(scanner, doc.Build());
    ASSERT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_EQ(m.m_bAccepted, c.m_pszExtension != nullptr) << c.m_pszWhat;
    if (c.m_pszExtension) EXPECT_EQ(m.m_strExtension, c.m_pszExtension) << c.m_pszWhat;
  }
}

// Four entries fill sector 1, so Workbook, the fifth, starts sector 5. Reading sector 2 instead
// would meet WordDocument and give "doc".
TEST(OfficeScan, DirectoryIsFollowedAlongItsChainNotByPosition) {
  // The directory's second sector is sector 5, not 2; sector 2 holds a decoy name.
  Compound doc;
  doc.m_nSectors = 8;
  doc.m_directory = {1, 5};
  doc.m_names = Names({u"Root Entry", u"a", u"b", u"c", u"Workbook"});
  auto bytes = doc.Build();
  for (size_t u = 0; u < 12; ++u) PutLE16(bytes, 3 * 512 + 2 * u, u"WordDocument"[u]);
  COfficeScan scanner;
  EXPECT_EQ(MeasureBytes(scanner, bytes).m_strExtension, "xls");
}

// With 133 sectors the second FAT sector describes 128 to 132, so the length is 133 + 1 header
// sector = 134 * 512. With m_nUsed at 50 the file still has 60 sectors, but only 51 * 512 bytes
// count.
TEST(OfficeScan, LengthRunsToTheLastSectorTheFatMarksInUse) {
  struct Case {
    const char* m_pszWhat;
    uint32_t m_nSectors;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_holes;
    uint32_t m_nUsed;
    uint64_t m_nLength;
  };
  const Case cases[] = {
      {"one FAT sector, 23 in use", 23, {0}, {}, UINT32_MAX, 24 * 512},
      {"two FAT sectors, 5 in use in the second", 133, {0, 1}, {}, UINT32_MAX, 134 * 512},
      {"free sectors in the middle do not shorten it", 40, {0}, {7, 8, 20}, UINT32_MAX, 41 * 512},
      {"an empty last FAT sector does not lengthen it", 100, {0, 1, 2}, {}, UINT32_MAX, 101 * 512},
      {"trailing free sectors are not counted", 60, {0}, {}, 50, 51 * 512},
  };
  for (const auto& c : cases) {
    Compound doc;
    doc.m_nSectors = c.m_nSectors;
    doc.m_fat = c.m_fat;
    // The first sector after the FAT sectors, which these cases number from 0.
    doc.m_directory = {uint32_t(c.m_fat.size())};
    doc.m_holes = c.m_holes;
    doc.m_nUsed = c.m_nUsed;
    COfficeScan scanner;
    const Measured m = MeasureBytes(scanner, doc.Build(), 10);
    ASSERT_TRUE(m.m_bAccepted) << c.m_pszWhat;
    EXPECT_EQ(m.m_nSize, c.m_nLength) << c.m_pszWhat;
    // The end sector is inclusive: 24 sectors placed at sector 10 end at 33.
    EXPECT_EQ(m.m_nEnd, 10 + (c.m_nLength - 1) / 512) << c.m_pszWhat;
  }
}

// A document of about 7 MB whose FAT needs 110 sectors: the 110th is listed in a DIFAT sector.
Compound LargeDocument() {
  // The 110th FAT sector describes the last 10 of the 13962 sectors, so a scanner that ignored the
  // DIFAT would measure the document too short.
  Compound doc;
  doc.m_nSectors = 109 * 128 + 10;
  doc.m_fat.clear();
  for (uint32_t s = 0; s < 110; ++s) doc.m_fat.push_back(s);
  doc.m_difat = {110};
  doc.m_directory = {111};
  return doc;
}

// With the count field at 0, offset 68 still names DIFAT sector 110, and the size must come out
// the same.
TEST(OfficeScan, DocumentWithDifatSectorsIsMeasuredAlongTheChain) {
  for (int64_t countField : {-1, 0}) {  // the header's DIFAT count right, and disagreeing with its chain
    Compound doc = LargeDocument();
    doc.m_nDifatCountField = countField;
    COfficeScan scanner;
    const Measured m = MeasureBytes(scanner, doc.Build());
    ASSERT_TRUE(m.m_bAccepted) << countField;
    EXPECT_EQ(m.m_nSize, (uint64_t(doc.m_nSectors) + 1) * 512) << countField;
  }
}

TEST(OfficeScan, DamagedHeadersAreRejectedWithoutRunningAway) {
  struct Case {
    const char* m_pszWhat;
    std::function<void(std::vector<uint8_t>&)> m_break;
  };
  // Each change breaks one field of a sound six-sector document. The last marks sector 100 as in
  // use, which would make the file 102 sectors long on a medium of 10.
  const Case cases[] = {
      {"byte-order mark FF FE", [](auto& f) { PutLE16(f, 28, 0xFEFF); }},
      {"sector shift 10", [](auto& f) { PutLE16(f, 30, 10); }},
      {"no FAT sector listed (m = 0)", [](auto& f) { PutLE32(f, 76, kFree); }},
      {"directory sector is a marker", [](auto& f) { PutLE32(f, 48, kEnd); }},
      {"FAT sector beyond the medium", [](auto& f) { PutLE32(f, 76, 0x00FFFFFF); }},
      {"FAT claims sectors beyond the medium", [](auto& f) { PutLE32(f, 512 + 4 * 100, kEnd); }},
  };
  for (const auto& c : cases) {
    Compound doc;
    doc.m_nSectors = 6;
    auto bytes = doc.Build();
    c.m_break(bytes);
    COfficeScan scanner;
    const Measured m = MeasureBytes(scanner, bytes, 3, 0);
    EXPECT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_FALSE(m.m_bAccepted) << c.m_pszWhat;
  }
  // Cutting the FAT to 109 sectors lets the header list them all, so each slot of the DIFAT sector
  // repeats FAT sector 0 and no free slot or end mark stops the walk.
  Compound looping = LargeDocument();
  looping.m_bLoopDifat = true;
  looping.m_fat.resize(109);
  COfficeScan scanner;
  EXPECT_FALSE(MeasureBytes(scanner, looping.Build()).m_bAccepted) << "a DIFAT chain that points to itself";
}

// Byte 12 lies in the class identifier at offsets 8 to 23. Unlike the damaged headers above, this
// one must already fail the match.
TEST(OfficeScan, ClassIdentifierMustStartWithZeros) {
  auto bytes = Compound().Build();
  bytes[12] = 1;
  COfficeScan scanner;
  EXPECT_FALSE(MeasureBytes(scanner, bytes).m_bMatched);
}

// The header also takes a full 4096 bytes, hence 6 * 4096 for five sectors. Workbook is the sixth
// entry, still in the first directory sector at this size.
TEST(OfficeScan, FileWith4096ByteSectorsIsMeasuredInItsOwnSectors) {
  Compound doc;
  doc.m_nShift = 12;
  doc.m_nSectors = 5;
  doc.m_names = Names({u"Root Entry", u"a", u"b", u"c", u"d", u"Workbook"});  // one directory sector holds 32
  COfficeScan scanner;
  const Measured m = MeasureBytes(scanner, doc.Build());
  ASSERT_TRUE(m.m_bAccepted);
  EXPECT_EQ(m.m_strExtension, "xls");
  EXPECT_EQ(m.m_nSize, 6u * 4096);
}

// FAT sector 30 starts at file offset 31 * 512, past the failure point at 20 * 512, while the
// header and directory sector 1 stay readable. The header therefore matches and only the measuring
// fails.
TEST(OfficeScan, UnreadableFatSectorRejectsTheFind) {
  Compound doc;
  doc.m_nSectors = 40;
  doc.m_fat = {30};  // the FAT lies in the part of the medium that cannot be read
  doc.m_directory = {1};
  COfficeScan scanner;
  const Measured m = MeasureOnFailingDevice(scanner, doc.Build(), 20 * 512);
  EXPECT_TRUE(m.m_bMatched);
  EXPECT_FALSE(m.m_bAccepted);
}

}  // namespace
}  // namespace kovra::test
