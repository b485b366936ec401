/*
 * Checks the rules behind the result tree without opening a window: how marks travel between files
 * and folders, how totals add up, how sizes, dates, names and tooltips are worded, and how a
 * search steps through the tree. The mark and search tests build a CarvedTree, act on its nodes
 * and compare node states, totals or matches afterwards. The expected numbers rest on that tree's
 * four files of 1000, 2048, 5000 and 700 bytes, so a change to the tree means a change to these
 * tables.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "core/NodeDetails.h"
#include "tests/ui/ResultTreeSupport.h"
#include "ui/models/ResultFormat.h"
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultMarks.h"
#include "ui/models/ResultSearch.h"

namespace kovra {
namespace {

using test::CarvedTree;

// Gives one digit per node, so a whole tree state compares as a string: 0 is unmarked, 1 marked, 2
// partly marked.
std::string Marks(const CarvedTree& t) {
  std::string s;
  for (const ResultNode* n : {t.m_pRoot.get(), t.m_pFileType, t.m_pJpg, t.m_pJpgFiles[0], t.m_pJpgFiles[1],
                              t.m_pJpgFiles[2], t.m_pPng, t.m_pPngFile})
    s += char('0' + n->m_nMarkState);
  return s;
}

TEST(ResultMarks, TogglesPropagateThroughTheTree) {
  // Each case toggles nodes in order (by position in Marks()) and ends with the marks
  // Root FileType jpg j0 j1 j2 png p0, and the marked totals.
  struct Case {
    const char* m_pszName;
    std::vector<int> m_toggles;
    const char* m_pszMarks;
    uint64_t m_nFolders, m_nFiles, m_nBytes;
  } cases[] = {
      {"one jpg file: its group, FileType and Root partly", {3}, "22210000", 3, 1, 1000},
      {"all three jpg files: the group marked", {3, 4, 5}, "22111100", 3, 3, 8048},
      {"the png file alone", {7}, "22000011", 3, 1, 700},
      {"every file: everything marked", {3, 4, 5, 7}, "11111111", 4, 4, 8748},
      {"a partly marked folder is unmarked by a click", {3, 2}, "00000000", 0, 0, 0},
      {"a marked folder marks its files", {2}, "22111100", 3, 3, 8048},
      {"root marks all, then one file off", {0, 4}, "22210111", 4, 3, 6700},
      {"the last unmark leaves every ancestor unmarked", {4, 4}, "00000000", 0, 0, 0},
      {"FileType over two partly marked groups stays partly", {3, 7, 6}, "22210000", 3, 1, 1000},
  };
  for (const Case& c : cases) {
    CarvedTree t;
    // Must keep the order used in Marks(), because the toggle numbers and the expected digits
    // refer to the same positions.
    ResultNode* nodes[] = {t.m_pRoot.get(), t.m_pFileType, t.m_pJpg, t.m_pJpgFiles[0], t.m_pJpgFiles[1],
                           t.m_pJpgFiles[2], t.m_pPng, t.m_pPngFile};
    for (int i : c.m_toggles) ToggleMark(*nodes[i]);
    EXPECT_EQ(Marks(t), c.m_pszMarks) << c.m_pszName;
    ResultTotals totals;
    // The root and partly marked folders count as well: toggling j0 alone gives 3 folders (Root,
    // FileType, jpg) and 1 file.
    RecountMarked(t.m_pRoot.get(), totals);
    EXPECT_EQ(totals.m_nMarkedFolders, c.m_nFolders) << c.m_pszName;
    EXPECT_EQ(totals.m_nMarkedFiles, c.m_nFiles) << c.m_pszName;
    EXPECT_EQ(totals.m_nMarkedBytes, c.m_nBytes) << c.m_pszName;
    EXPECT_EQ(AnythingMarked(totals), c.m_nFiles + c.m_nFolders != 0) << c.m_pszName;
  }

  // A folder whose children are all partly marked is partly marked, not marked.
  CarvedTree t;
  ToggleMark(*t.m_pJpgFiles[0]);
  ToggleMark(*t.m_pPngFile);
  ResultNode* extra = test::AddCarved(t.m_pPng, u"file4.png", 1);
  (void)extra;
  // Off and on again leaves the file marked but has png's state worked out with the new, unmarked
  // sibling: one marked file of two gives 2.
  ToggleMark(*t.m_pPngFile);
  ToggleMark(*t.m_pPngFile);
  EXPECT_EQ(t.m_pPng->m_nMarkState, 2);
  EXPECT_EQ(t.m_pJpg->m_nMarkState, 2);
  EXPECT_EQ(t.m_pFileType->m_nMarkState, 2);
}

TEST(ResultMarks, TotalsCountEveryNodeBelowTheRoot) {
  CarvedTree t;
  ResultTotals totals;
  // Unlike the marked totals, this count leaves the root out.
  CountAll(*t.m_pRoot, totals);
  EXPECT_EQ(totals.m_nAllFiles, 4u);
  EXPECT_EQ(totals.m_nAllFolders, 3u);  // FileType, jpg, png
  EXPECT_EQ(totals.m_nAllBytes, 8748u);
}

TEST(ResultFormat, KilobytesAndDates) {
  const QLocale comma(QLocale::English, QLocale::UnitedStates);
  struct SizeCase {
    // Zero has its own text; the other sizes give size / 1024 + 1 in whole numbers, so 1023 gives
    // 1, 1024 gives 2, and UINT64_MAX gives 2^54 without overflowing.
    uint64_t m_nSize;
    const char* m_pszText;
  } sizes[] = {{0, "0 KB"}, {1, "1 KB"}, {1023, "1 KB"}, {1024, "2 KB"}, {1048576, "1,025 KB"},
               {UINT64_MAX, "18,014,398,509,481,984 KB"}};
  for (const SizeCase& c : sizes) EXPECT_EQ(SizeKBText(c.m_nSize, comma).toStdString(), c.m_pszText) << c.m_nSize;
  EXPECT_EQ(SizeKBText(1048576, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "1.025 KB");

  struct DateCase {
    // A DOS date keeps the years since 1980 from bit 9 up, the month from bit 5 and the day in the
    // low five bits. A value of 0 has neither month nor day, so it gives no text.
    uint16_t m_nDate;
    const char* m_pszText;
  } dates[] = {
      {0, ""},
      {uint16_t(((2021 - 1980) << 9) | (7 << 5) | 4), "07/04/21"},
      {uint16_t(((1999 - 1980) << 9) | (12 << 5) | 31), "12/31/99"},
      {uint16_t((0 << 9) | (1 << 5) | 1), "01/01/80"},
      {uint16_t((5 << 9) | (13 << 5) | 1), ""},  // month 13
      {uint16_t((5 << 9) | (3 << 5) | 0), ""},   // day 0
  };
  for (const DateCase& c : dates) EXPECT_EQ(DosDateText(c.m_nDate).toStdString(), c.m_pszText) << c.m_nDate;

  // The list sorts names naturally.
  struct NameCase {
    const char16_t* m_pszA;
    const char16_t* m_pszB;
    // Runs of digits compare as numbers (9 before 10) and case is ignored; when the numbers are
    // equal, the one with more leading zeros comes first.
    int m_nOrder;
  } names[] = {{u"file9.jpg", u"file10.jpg", -1}, {u"FILE2.JPG", u"file10.jpg", -1}, {u"a", u"B", -1},
               {u"img007", u"img7", -1},          {u"x10y2", u"x10y10", -1},          {u"same", u"same", 0}};
  for (const NameCase& c : names) {
    EXPECT_EQ(CompareNamesNaturally(c.m_pszA, c.m_pszB), c.m_nOrder);
    // Swapping the names must flip the sign, or sorting by this comparison would have no
    // consistent order.
    EXPECT_EQ(CompareNamesNaturally(c.m_pszB, c.m_pszA), -c.m_nOrder);
  }

  // The name's tooltip: the first sector of a file-system entry's data, the old path of a carved file.
  ResultNode entry, carved;
  SetBuiltName(entry, u"IMG_0001.JPG");
  NodeDetailsOf(entry).m_nDataSector = 4096;
  EXPECT_EQ(NodeNameTip(entry).toStdString(), "IMG_0001.JPG\nFirst sector: 4096");
  SetBuiltName(carved, u"IMG_0412.JPG");
  NodeDetailsOf(carved).m_strOriginalPath = u"DCIM/100CANON/IMG_0412.JPG";
  EXPECT_EQ(NodeNameTip(carved).toStdString(), "IMG_0412.JPG\nOriginal path: DCIM/100CANON/IMG_0412.JPG");
}

TEST(ResultSearch, FindsEachMatchOnceThenFinishes) {
  CarvedTree t;
  CResultSearch search;
  const QString pattern = *CResultSearch::PatternFromText(QStringLiteral("*.JPG"));
  EXPECT_EQ(pattern, QStringLiteral(".jpg"));
  for (int i = 0; i < 3; ++i) {
    const CResultSearch::Step step = search.Next(*t.m_pRoot, pattern);
    EXPECT_EQ(step.m_pMatch, t.m_pJpgFiles[i]);
    // Tells a search's first call from a continued one, which lets the caller word its message
    // when no match comes back.
    EXPECT_EQ(step.m_bWasNewSearch, i == 0);
    EXPECT_FALSE(search.IsNewSearch());
  }
  // The search object keeps its place between calls; running out of matches resets it, so the same
  // pattern can be searched again.
  const CResultSearch::Step fourth = search.Next(*t.m_pRoot, pattern);
  EXPECT_EQ(fourth.m_pMatch, nullptr);
  EXPECT_FALSE(fourth.m_bWasNewSearch);  // "Searching Finished." rather than "searching finished."
  EXPECT_TRUE(search.IsNewSearch());
  EXPECT_EQ(search.Next(*t.m_pRoot, pattern).m_pMatch, t.m_pJpgFiles[0]);  // and it starts over

  CResultSearch none;
  const CResultSearch::Step missing = none.Next(*t.m_pRoot, QStringLiteral(".txt"));
  EXPECT_EQ(missing.m_pMatch, nullptr);
  EXPECT_TRUE(missing.m_bWasNewSearch);

  // A null text gives no pattern at all, so callers must test the result before dereferencing it.
  EXPECT_FALSE(CResultSearch::PatternFromText(QString()));
  EXPECT_EQ(*CResultSearch::PatternFromText(QStringLiteral("JPG")), QStringLiteral("jpg"));
  struct Case {
    const char16_t* m_pszName;
    // The pattern may sit in the middle of a name, but a name that is nothing but the pattern does
    // not match.
    bool m_bMatch;
  } names[] = {{u"IMG_0001.JPG", true}, {u"photo.jpg.bak", true}, {u".jpg", false}, {u"x.jpeg", false}};
  for (const Case& c : names) {
    ResultNode node;
    node.SetName(c.m_pszName);
    EXPECT_EQ(CResultSearch::Matches(node, QStringLiteral(".jpg")), c.m_bMatch);
  }
}

}  // namespace
}  // namespace kovra
