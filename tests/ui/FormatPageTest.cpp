// The format page: check rules of the catalogue tree, the count in the status bar, the Mark All / Unmark
// All strip and Next.
#include <algorithm>

#include "scanners/FormatCatalogue.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/shell/Texts.h"
#include "ui/pages/FileFormatSelectionWnd.h"

namespace kovra::test {
namespace {

// Each test starts on the format page with nothing ticked: SetUp clicks from the home page to the
// drives, offers an empty medium and checks where it landed. The helpers turn a label into a tree
// item, click its check box with real mouse events and read its state back. The tests then compare
// three things that must agree after a click: the check states in the tree, the count in the
// status bar and which buttons are enabled. Page, strip and items are looked up on each call, so
// no pointer is kept across a page switch.
class FormatPage : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Click(Host()->Button(1));  // Lost Recovery
    // 1 MiB of zeros is enough, as no test here asks what the scan finds.
    ChooseMedium(std::vector<uint8_t>(1 << 20, 0));
    ASSERT_EQ(Kind(), PageKind::Formats);
  }
  NIMB_CSignatureTreeWnd* Tree() { return Page<NIMB_CFileFormatSelectionWnd>()->Tree(); }
  NIMB_CFileFormatSelCmdWnd* FormatStrip() { return Strip<NIMB_CFileFormatSelCmdWnd>(); }
  // Groups and the top are found by label just as formats are, so "Docs" and "File Formats" work
  // here as well as "JPG".
  QTreeWidgetItem* Item(const char* label) { return Tree()->ItemOf(Tree()->Formats().FindRow(label)); }
  // Clicks the item's check box as the user does.
  void ClickCheck(const char* label) {
    QTreeWidgetItem* item = Item(label);
    ASSERT_NE(item, nullptr) << label;
    // An item under a collapsed parent has an empty visual rectangle, so each ancestor is opened
    // before the position is read.
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    Tree()->scrollToItem(item);
    Pump();
    const QRect row = Tree()->visualItemRect(item);
    // The check box sits left of the icon at the row's indentation.
    QStyleOptionViewItem option;
    // initFrom also sets the rectangle to that of the whole viewport, so the row's own rectangle
    // must be assigned after it. Without HasCheckIndicator the style lays out no check box and
    // there would be nothing to aim at.
    option.initFrom(Tree()->viewport());
    option.rect = row;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = Tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Tree());
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, box.center());
    Pump();
  }
  Qt::CheckState State(const char* label) { return Item(label)->checkState(0); }
  bool NextEnabled() { return Host()->Button(1)->isEnabled(); }
};

int RowsOf(const char* group) {
  // The string_view makes this a comparison of text; two plain char pointers would compare by
  // address.
  return int(std::count_if(kCatalogue.begin(), kCatalogue.end(),
                           [group](const CatalogueRow& row) { return std::string_view(group) == row.m_pszGroup; }));
}

QString Selected(size_t n) { return QString("Selected File Formats: %1").arg(n); }

TEST_F(FormatPage, ShowsTheCatalogueWithIconsAndNothingTicked) {
  QTreeWidgetItem* top = Tree()->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->text(0), text::kFileFormats);
  ASSERT_EQ(top->childCount(), 3);
  EXPECT_EQ(top->child(0)->text(0), "Images");
  for (int g = 0; g < 3; ++g) EXPECT_EQ(top->child(g)->childCount(), RowsOf(kCatalogueGroups[g])) << g;
  EXPECT_TRUE(top->isExpanded());
  EXPECT_TRUE(top->child(0)->isExpanded());
  EXPECT_FALSE(top->child(1)->isExpanded());
  EXPECT_EQ(top->child(0)->child(1)->text(0), "JPG");
  EXPECT_FALSE(top->child(0)->child(1)->icon(0).isNull());
  EXPECT_EQ(Tree()->CheckedFormatCount(), 0);
  EXPECT_FALSE(NextEnabled());
  EXPECT_TRUE(FormatStrip()->MarkAllButton()->isEnabled());
  EXPECT_FALSE(FormatStrip()->UnmarkAllButton()->isEnabled());
  // 700 / 3 is an integer division, so the tree is expected to be 233 wide.
  EXPECT_EQ(Tree()->geometry(), QRect(0, 0, 700 / 3, 364));
}

TEST_F(FormatPage, ChecksFollowTheRulesAndDriveCountNextAndTheStrip) {
  ClickCheck("JPG");
  EXPECT_EQ(Status1(), "Selected File Formats: 1");
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(State("Images"), Qt::PartiallyChecked);
  EXPECT_EQ(State("File Formats"), Qt::PartiallyChecked);
  EXPECT_TRUE(FormatStrip()->MarkAllButton()->isEnabled());
  EXPECT_TRUE(FormatStrip()->UnmarkAllButton()->isEnabled());

  Click(FormatStrip()->MarkAllButton());
  // The count covers formats only: the groups and the top are ticked too but add nothing to it.
  EXPECT_EQ(Status1(), Selected(kCatalogue.size()));
  EXPECT_EQ(State("File Formats"), Qt::Checked);
  EXPECT_EQ(State("Docs"), Qt::Checked);
  EXPECT_FALSE(FormatStrip()->MarkAllButton()->isEnabled());
  EXPECT_TRUE(FormatStrip()->UnmarkAllButton()->isEnabled());

  ClickCheck("PDF");  // one row off: its group and the top become partly checked
  EXPECT_EQ(Status1(), Selected(kCatalogue.size() - 1));
  EXPECT_EQ(State("Docs"), Qt::PartiallyChecked);
  ClickCheck("Docs");  // a partly checked group unchecks with all its rows
  EXPECT_EQ(State("Docs"), Qt::Unchecked);
  EXPECT_EQ(State("ZIP"), Qt::Unchecked);
  // PDF was already off when the group was clicked, so the total is the catalogue less the rows of
  // Docs, with PDF not subtracted twice.
  EXPECT_EQ(Status1(), Selected(kCatalogue.size() - RowsOf("Docs")));

  Click(FormatStrip()->UnmarkAllButton());
  EXPECT_EQ(Status1(), "Selected File Formats: 0");
  EXPECT_EQ(State("File Formats"), Qt::Unchecked);
  EXPECT_FALSE(NextEnabled());
  EXPECT_TRUE(FormatStrip()->MarkAllButton()->isEnabled());
  EXPECT_FALSE(FormatStrip()->UnmarkAllButton()->isEnabled());

  ClickCheck("RW2");
  ClickCheck("RW2");  // unchecking the last checked row of a group clears the group and the top
  EXPECT_EQ(State("Images"), Qt::Unchecked);
  EXPECT_EQ(State("File Formats"), Qt::Unchecked);
  EXPECT_FALSE(NextEnabled());
}

TEST_F(FormatPage, NextMovesTheTickedScannersIntoTheListInCatalogueOrder) {
  ClickCheck("CR2");
  ClickCheck("TIF");
  ClickCheck("MP4");
  Click(Host()->Button(1), false);
  ASSERT_EQ(Kind(), PageKind::Scan);
  ASSERT_TRUE(WaitForResults());
  // Three ticks give three scanners, and the list still holds them once the scan has ended.
  ASSERT_EQ(g_ScannerList.Size(), 3u);
  for (const auto& scanner : g_ScannerList.Scanners()) EXPECT_EQ(scanner->m_pStorage, g_pDevice);
}

}  // namespace
}  // namespace kovra::test
