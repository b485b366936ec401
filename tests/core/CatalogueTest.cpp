// The catalogue, the check-box rules and the scanner list they produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/Catalogue.h"
#include "scanners/FormatCatalogue.h"

namespace kovra {
namespace {

// Stands in for every scanner class: carries the class's real signature and its name.
class CNamedScanner : public CBaseScanner {
 public:
  // Fills in the signature directly. These scanners match nothing; they exist for their place in
  // the list and for the question of which sectors they are offered.
  CNamedScanner(std::string cls, std::vector<uint8_t> sig) : m_class(std::move(cls)) {
    m_pSignature = std::make_unique<ScanSignature>();
    m_pSignature->m_bytes = std::move(sig);
  }
  int MatchHeader(const uint8_t*, uint32_t, int32_t) override { return 0; }
  int MeasureFile(const uint8_t*) override { return 0; }
  std::string m_class;
};

std::string Lowered(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// Keyed by the class name that a catalogue row refers to. The map is built once, on first use, and
// the tests below derive their expected orders from these bytes, so changing an entry can move its
// rows.
const std::map<std::string, std::vector<uint8_t>>& Signatures() {
  static const std::map<std::string, std::vector<uint8_t>> sigs = {
      {"CBmpScanner", {0x42, 0x4d}},
      {"CJpegScanner", {0xff, 0xd8, 0xff}},
      {"CPngScanner", {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a}},
      {"CGifScanner", {0x47, 0x49, 0x46}},
      {"CTiffScanner", {0x4d, 0x4d}},
      {"CORFScanner", {0x4d, 0x4d}},
      {"CMRWScanner", {0x00, 0x4d, 0x52, 0x4d}},
      {"CRAFScanner", {0x46, 0x55, 0x4a, 0x49, 0x46, 0x49, 0x4c, 0x4d, 0x43, 0x43, 0x44, 0x2d, 0x52, 0x41, 0x57, 0x20}},
      {"CX3FScanner", {0x46, 0x4f, 0x56, 0x62}},
      {"CZipScanner", {0x50, 0x4b, 0x03, 0x04}},
      {"CRAScanner", {0x2e, 0x72, 0x61, 0xfd}},
      {"CRMScanner", {0x2e, 0x52, 0x4d, 0x46}},
      {"CAVIScanner", {0x52, 0x49, 0x46, 0x46}},
      {"CIsoMediaScanner", {0x66, 0x74, 0x79, 0x70}},
      {"CASFScanner", {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c}},
      {"CAIFFScanner", {0x46, 0x4f, 0x52, 0x4d}},
      {"COGGScanner", {0x4f, 0x67, 0x67, 0x53}},
      {"CMIDIScanner", {0x4d, 0x54, 0x68, 0x64}},
      {"CAUScanner", {0x2e, 0x73, 0x6e, 0x64}},
      {"CFLVScanner", {0x46, 0x4c, 0x56}},
      {"CSWFScanner", {0x57, 0x53}},
      {"CMP3Scanner", {0x49, 0x44, 0x33}},
      {"COfficeScan", {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1}},
      {"CPdFormat", {0x25, 0x50, 0x44, 0x46}},
      {"CRARScanner", {0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00}},
      {"CWebPScanner", {0x52, 0x49, 0x46, 0x46}},
      {"CJxlScanner", {0x00, 0x00, 0x00, 0x0c, 0x4a, 0x58, 0x4c, 0x20}},
      {"CPsdScanner", {0x38, 0x42, 0x50, 0x53}},
      {"CMatroskaScanner", {0x1a, 0x45, 0xdf, 0xa3}},
      {"CM2TSScanner", {}},  // a timestamp first: no leading bytes of its own
      {"CTSScanner", {0x47}},
      {"CFLACScanner", {0x66, 0x4c, 0x61, 0x43}},
      {"CAACScanner", {0xff, 0xf1}},
      {"CSevenZipScanner", {0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c}},
  };
  return sigs;
}

// Returns null for a class that is not in the table, and the tree then treats the row as
// unavailable. Several rows may name one class; each gets a scanner object of its own with the
// same signature.
std::unique_ptr<CBaseScanner> NamedFactory(const CatalogueRow& row) {
  auto it = Signatures().find(row.m_pClass->m_pszName);
  if (it == Signatures().end()) return nullptr;
  return std::make_unique<CNamedScanner>(it->first, it->second);
}

// The labels of the rows whose scanners ended in the list, in list order (rows matched by object).
std::vector<std::string> ListLabels(const std::vector<std::string>& ticked) {
  CFormatTree tree(kCatalogue, &NamedFactory);
  // Has to be filled while the rows still hold their scanners, before they are collected. The
  // object's address then identifies its row inside the list.
  std::map<const CBaseScanner*, std::string> labelOf;
  for (auto* row : tree.FormatRows()) labelOf[row->m_pScanner.get()] = row->m_strLabel;
  // Each entry is one click, so naming a row twice checks and unchecks it again. A label must
  // exist in the tree, since the result of FindRow is dereferenced without a test.
  for (const auto& t : ticked) tree.ToggleCheck(*tree.FindRow(t));
  CScannerList list;
  tree.CollectSelectedScanners(list, nullptr, nullptr);
  std::vector<std::string> labels;
  for (const auto& s : list.Scanners()) labels.push_back(labelOf[s.get()]);
  return labels;
}

TEST(Catalogue, KeepsItsFirstSixtyOneRowsInOrderEveryClassKnown) {
  // Saved scans and the format page rely on these labels; rows added later follow them.
  const std::vector<std::string> first = {
      "BMP", "JPG",  "PNG",  "GIF",  "TIF", "TIFF", "DNG",  "PEF",  "NEF",  "ARW",  "3FR", "ORF", "RAW",
      "RW2", "CR2",  "CRW",  "SR2",  "MEF", "RICOH", "MRW", "RAF",  "X3F",  "EIP",  "IIQ", "RA",  "RAM",
      "RM",  "WAV",  "MOV",  "AVI",  "ASF", "AIFF", "WMA",  "WMV",  "AIF",  "MP4",  "M4V", "M4A", "3GP",
      "3GPP", "QT",  "OGG",  "MID",  "MIDI", "AU",  "SND",  "FLV",  "XVID", "DIVX", "SWF", "MP3", "PPT",
      "DOC", "XLS",  "VSD",  "PPTX", "DOCX", "XLSX", "ZIP", "PDF",  "RAR"};
  // An assertion that stops the test, because the loop below indexes the catalogue up to the size
  // of the expected list.
  ASSERT_GE(kCatalogue.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(kCatalogue[i].m_pszLabel, first[i]) << i;
  // Covers the later rows as well. A class without an entry here would get no scanner from
  // NamedFactory and would drop out of the order tests below.
  for (const auto& row : kCatalogue) EXPECT_TRUE(Signatures().count(row.m_pClass->m_pszName)) << row.m_pszLabel;
}

TEST(Catalogue, EveryRowIsWholeAndItsLabelAndNamesAreItsOwn) {
  std::set<std::string> labels;
  for (const CatalogueRow& row : kCatalogue) {
    // Compares the text through string_view; comparing the two char pointers would test addresses
    // instead.
    EXPECT_TRUE(std::find_if(kCatalogueGroups.begin(), kCatalogueGroups.end(), [&row](const char* g) {
                  return std::string_view(g) == row.m_pszGroup;
                }) != kCatalogueGroups.end())
        << row.m_pszLabel;
    // insert reports false in second when the label is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(labels.insert(row.m_pszLabel).second) << row.m_pszLabel;
    // The two assertions guard the lines after them: the class is dereferenced to create a
    // scanner, and the first name slot must be filled. Later slots may be null and are skipped in
    // the loop.
    ASSERT_NE(row.m_pClass, nullptr) << row.m_pszLabel;
    ASSERT_NE(row.m_names[0], nullptr) << row.m_pszLabel;
    EXPECT_NE(row.m_pClass->m_fnCreate(), nullptr) << row.m_pszLabel;
    for (const char* name : row.m_names)
      if (name) EXPECT_EQ(std::string(name), Lowered(name)) << row.m_pszLabel;
  }
  // A result extension finds its row whatever its case; the first row that has it.
  EXPECT_STREQ(RowWithName(kCatalogue, "JPEG")->m_pszLabel, "JPG");
  // The TIF row comes before the TIFF row in the catalogue, so it is the one returned for this
  // name.
  EXPECT_STREQ(RowWithName(kCatalogue, "tiff")->m_pszLabel, "TIF");
  EXPECT_EQ(RowWithName(kCatalogue, ""), nullptr);
  EXPECT_EQ(PreviewKindOfExtension("Mov"), EPreviewKind::Player);
  EXPECT_EQ(PreviewKindOfExtension("dcr"), EPreviewKind::Viewer);  // a file system's name, no row of its own
  EXPECT_EQ(PreviewKindOfExtension("psb"), EPreviewKind::Viewer);
  EXPECT_EQ(PreviewKindOfExtension("M2TS"), EPreviewKind::Player);
  EXPECT_EQ(PreviewKindOfExtension("7z"), EPreviewKind::None);
  EXPECT_EQ(CaptureTimeOfExtension("nef"), ECaptureTime::Exif);
  EXPECT_EQ(CaptureTimeOfExtension("m4a"), ECaptureTime::IsoMedia);
  EXPECT_EQ(CaptureTimeOfExtension("pdf"), ECaptureTime::None);
}

TEST(Catalogue, EverythingTickedGivesTheSignatureOrderWithTiesInCatalogueOrder) {
  // Signatures are compared byte by byte, highest first: AAC (ff f1) comes before JPG (ff d8 ff).
  // Where one is the beginning of another, the longer goes first, as GIF (47 49 46) before TS
  // (47). MTS and M2TS have no bytes and come last. Rows with equal signatures, such as PPT, DOC,
  // XLS and VSD, keep their catalogue order.
  const std::vector<std::string> expected = {
      "AAC", "JPG", "PPT", "DOC", "XLS", "VSD", "PNG", "HEIC", "HEIF", "AVIF", "CR3", "MOV", "MP4", "M4V", "M4A",
      "3GP", "3GPP", "QT", "3G2", "FLAC", "SWF", "RAR", "WEBP", "WAV", "AVI", "XVID", "DIVX", "EIP", "PPTX",
      "DOCX", "XLSX", "ZIP", "EPUB", "ODT", "ODS", "ODP", "ODG", "OGG", "OPUS", "MID", "MIDI", "TIF", "TIFF",
      "DNG", "PEF", "NEF", "ARW", "3FR", "ORF", "RAW", "RW2", "CR2", "CRW", "SR2", "MEF", "RICOH", "IIQ", "MP3",
      "GIF", "TS", "RAF", "X3F", "AIFF", "AIF", "FLV", "BMP", "PSD", "7Z", "ASF", "WMA", "WMV", "AU", "SND", "RA",
      "RAM", "RM", "PDF", "MKV", "WEBM", "MRW", "JXL", "MTS", "M2TS"};
  // Ticking the top row checks every format below it, so this one click selects the whole
  // catalogue.
  EXPECT_EQ(ListLabels({"File Formats"}), expected);
}

TEST(Catalogue, ASectorIsOfferedToTheFirstScannerOfEachClassOnly) {
  // Rows of one class (the ISO base-media rows, thirteen TIFF rows...) answer alike.
  CFormatTree tree(kCatalogue, &NamedFactory);
  // Labels are looked up by object, because every scanner here is a CNamedScanner and its C++ type
  // says nothing about its row.
  std::map<const CBaseScanner*, std::string> labelOf;
  for (auto* row : tree.FormatRows()) labelOf[row->m_pScanner.get()] = row->m_strLabel;
  tree.ToggleCheck(tree.Top());
  CScannerList list;
  tree.CollectSelectedScanners(list, nullptr, nullptr);
  // All rows stay in the list, those sharing a class included. The narrowing to one scanner per
  // class happens in CandidatesFor.
  ASSERT_EQ(list.Size(), kCatalogue.size());
  std::vector<std::string> offered;
  // CNamedScanner puts no limit on the first or fifth byte, so these values exclude nobody and
  // just the one-per-class rule is at work. TIF and ORF both remain although their signatures are
  // equal, since their classes differ; WEBP and WAV do so for the same reason.
  const uint8_t sector[8] = {'x', 0, 0, 0, 'f'};
  for (const CBaseScanner* s : list.CandidatesFor(sector)) offered.push_back(labelOf[s]);
  EXPECT_EQ(offered, (std::vector<std::string>{"AAC", "JPG", "PPT", "PNG", "HEIC", "FLAC", "SWF", "RAR", "WEBP",
                                               "WAV", "EIP", "OGG", "MID", "TIF", "ORF", "MP3", "GIF", "TS", "RAF",
                                               "X3F", "AIFF", "FLV", "BMP", "PSD", "7Z", "ASF", "AU", "RA", "RM", "PDF",
                                               "MKV", "MRW", "JXL", "MTS"}));

  // Scanners that do not come from the catalogue are all offered, also two of one kind.
  CScannerList own;
  // These two are alike in name and signature but were inserted directly, without a catalogue row,
  // so neither may hide the other.
  own.Insert(std::make_unique<CNamedScanner>("CJpegScanner", std::vector<uint8_t>{0xff}));
  own.Insert(std::make_unique<CNamedScanner>("CJpegScanner", std::vector<uint8_t>{0xff}));
  const uint8_t jpeg[8] = {0xff};
  EXPECT_EQ(own.CandidatesFor(jpeg).size(), 2u);
}

TEST(Catalogue, ASectorIsOfferedOnlyToScannersThatAcceptItsFirstAndFifthBytes) {
  struct CBoxScanner : CNamedScanner {  // a length, then a type: "ftyp" or "moov"
    CBoxScanner() : CNamedScanner("CBox", {0x66}) {}
    // Restricts the fifth byte alone, so the first byte, part of the length, may be anything. The
    // signature 0x66 still decides this scanner's place in the list.
    void CandidateFifthBytes(std::bitset<256>& bytes) const override { bytes.set('f').set('m'); }
  };
  struct CMarkerScanner : CNamedScanner {
    CMarkerScanner() : CNamedScanner("CMarker", {0xff}) {}
    void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0xff); }
  };
  CScannerList list;
  list.Insert(std::make_unique<CMarkerScanner>());
  list.Insert(std::make_unique<CBoxScanner>());
  // Overrides neither filter and is therefore offered every sector, even one whose first byte
  // differs from its signature.
  list.Insert(std::make_unique<CNamedScanner>("CAny", std::vector<uint8_t>{0x00}));
  auto offered = [&](uint8_t first, uint8_t fifth) {
    const uint8_t sector[8] = {first, 0, 0, 0, fifth};
    std::string names;
    // The downcast holds because every scanner inserted into this list derives from CNamedScanner.
    // Names are joined in list order, which is by signature: ff, 66, 00.
    for (const CBaseScanner* s : list.CandidatesFor(sector)) names += static_cast<const CNamedScanner*>(s)->m_class + " ";
    return names;
  };
  EXPECT_EQ(offered(0x00, 'f'), "CBox CAny ");
  EXPECT_EQ(offered(0x12, 'm'), "CBox CAny ");
  EXPECT_EQ(offered(0x00, 'x'), "CAny ");
  EXPECT_EQ(offered(0xff, 'f'), "CMarker CBox CAny ");
  // The first byte satisfies CMarker, but a fifth byte of 0 is neither 'f' nor 'm', so CBox drops
  // out.
  EXPECT_EQ(offered(0xff, 0), "CMarker CAny ");
}

TEST(Catalogue, SelectionRules) {
  EXPECT_EQ(ListLabels({"RW2"}), (std::vector<std::string>{"RW2"}));
  // Both rows use the TIFF signature, so catalogue order decides and the order of the clicks does
  // not matter.
  EXPECT_EQ(ListLabels({"CR2", "TIF"}), (std::vector<std::string>{"TIF", "CR2"}));
  EXPECT_TRUE(ListLabels({}).empty());
  EXPECT_TRUE(ListLabels({"Docs", "Docs"}).empty());  // a second click unchecks the group and its rows
}

// A state is 0 for unchecked, 1 for checked and 2 for partly checked. Each click must update the
// rows below the clicked one and the groups above it, up to the top row.
TEST(Catalogue, GroupStatesFollowTheirRows) {
  CFormatTree tree(kCatalogue, &NamedFactory);
  auto* images = tree.FindRow("Images");
  auto* top = tree.FindRow("File Formats");
  tree.ToggleCheck(*tree.FindRow("PNG"));
  EXPECT_EQ(images->State(), 2);
  EXPECT_EQ(top->State(), 2);
  tree.ToggleCheck(*images);  // a partly checked group is unchecked with all its rows
  EXPECT_EQ(images->State(), 0);
  EXPECT_EQ(tree.FindRow("PNG")->State(), 0);
  EXPECT_EQ(top->State(), 0);
  tree.ToggleCheck(*tree.FindRow("Docs"));
  EXPECT_EQ(tree.FindRow("PDF")->State(), 1);
  // Docs is fully checked but Images is empty again, so the top row is partly checked.
  EXPECT_EQ(top->State(), 2);
  tree.ToggleCheck(*tree.FindRow("PDF"));
  EXPECT_EQ(tree.FindRow("Docs")->State(), 2);
}

TEST(Catalogue, RowsWithoutAClassAreMarkedUnavailableAndNeverListed) {
  // A factory that returns null for every row. Ticking everything must then still leave the list
  // empty, with no null scanner inserted.
  CFormatTree tree(kCatalogue, [](const CatalogueRow&) { return std::unique_ptr<CBaseScanner>(); });
  EXPECT_FALSE(tree.FindRow("JPG")->m_bAvailable);
  tree.ToggleCheck(tree.Top());
  CScannerList list;
  tree.CollectSelectedScanners(list, nullptr, nullptr);
  EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace kovra
