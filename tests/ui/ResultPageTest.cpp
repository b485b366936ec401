// The results page inside the real main frame: marks, Mark All / Unmark All, find, and Next's state.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QSpinBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "core/NodeDetails.h"
#include "tests/support/MemoryDevice.h"
#include "tests/ui/ResultTreeSupport.h"
#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/pages/TreeListWnd.h"
#include "ui/widgets/Edit.h"
#include "ui/widgets/FilterRow.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/TreeView.h"

namespace kovra {
namespace {

// The main frame showing the results of a carved tree; message boxes are recorded and answered No.
class ResultPage : public ::testing::Test {
 protected:
  // The order matters: the message handler goes in first so that boxes raised while the frame is
  // built are recorded, and the tree is handed over after the frame exists, because the home page
  // starts without results. WM_SCAN_FINISHED must then have switched to the results page by the
  // time it returns, since the page and strip are fetched right after it.
  void SetUp() override {
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      m_messages.push_back(r.m_strText);
      // Picks No where the box offers it and Ok otherwise, so a test never waits for a person.
      return r.m_nButtons & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok;
    });
    m_pFrame = std::make_unique<CMainFrame>();  // shows the home page, which starts without results
    m_pTree = std::make_unique<test::CarvedTree>();
    // Ownership passes to the global, and TearDown frees it through ReleaseResultTree(). The plain
    // node pointers inside m_pTree stay usable until then.
    g_pResultRoot = m_pTree->m_pRoot.release();
    SendMessage(m_pFrame->PageHost(), WM_SCAN_FINISHED);
    m_pPage = qobject_cast<NIMB_CTreeListWnd*>(m_pFrame->PageHost()->ActivePage());
    m_pStrip = qobject_cast<NIMB_CTreeListCmdWnd*>(m_pFrame->PageHost()->ActiveStrip());
    ASSERT_TRUE(m_pPage && m_pStrip);
  }
  void TearDown() override {
    // The frame goes first because its models point into the result tree; the old handler comes
    // back last, so boxes raised during the teardown still reach the recorder.
    m_pFrame.reset();
    ReleaseResultTree();
    SetMessageBoxHandler(m_previous);
  }

  // Button(1) of the page host is Next.
  bool NextEnabled() const { return m_pFrame->PageHost()->Button(1)->isEnabled(); }
  // The check box of `node` as the tree (folders) or the list (shown folder's items) shows it.
  Qt::CheckState TreeCheck(const ResultNode* node) const {
    return m_pPage->FolderModel()->IndexOf(node).data(Qt::CheckStateRole).value<Qt::CheckState>();
  }
  Qt::CheckState ListCheck(const ResultNode* node) const {
    return m_pPage->ItemModel()->IndexOf(node).data(Qt::CheckStateRole).value<Qt::CheckState>();
  }
  // Clicks the check box of `node` in the list (the list shows its folder first).
  void ClickInList(const ResultNode* node) {
    // The item must be a row of the list before its index can be mapped through the proxy; an item
    // hidden by a filter would map to an invalid index.
    m_pPage->ShowFolder(node->m_pParent);
    const QModelIndex at = m_pPage->ListProxy()->mapFromSource(m_pPage->ItemModel()->IndexOf(node));
    // A failure here leaves this helper but not the calling test, which goes on to its own checks.
    ASSERT_TRUE(at.isValid());
    // The value passed is Checked even when the click is meant to unmark: the model toggles the
    // node's own state, so two clicks on one file leave it unmarked.
    m_pPage->List()->model()->setData(at, Qt::Checked, Qt::CheckStateRole);
  }
  ResultNode* Root() const { return g_pResultRoot; }
  ResultNode* FileType() const { return g_pResultRoot->m_pFirstChild; }
  // 0 is the jpg group; other values give the png group, the second child of FileType.
  ResultNode* Group(int i) const { return i == 0 ? FileType()->m_pFirstChild : FileType()->m_pFirstChild->m_pNextSibling; }
  // Walks i siblings on from the first jpg file, so i must be 0 to 2; the end of the list is not
  // checked.
  ResultNode* Jpg(int i) const {
    ResultNode* n = Group(0)->m_pFirstChild;
    while (i-- > 0) n = n->m_pNextSibling;
    return n;
  }

  MessageBoxHandler m_previous;
  // Texts of the boxes shown so far, oldest first.
  std::vector<QString> m_messages;
  std::unique_ptr<test::CarvedTree> m_pTree;
  std::unique_ptr<CMainFrame> m_pFrame;
  // Owned by the frame, like the strip below. A test that sends WM_SCAN_FINISHED again has to
  // fetch it anew before using it.
  NIMB_CTreeListWnd* m_pPage = nullptr;
  NIMB_CTreeListCmdWnd* m_pStrip = nullptr;
};

TEST_F(ResultPage, ListMarksPropagateAndNextFollowsThem) {
  EXPECT_FALSE(NextEnabled());
  EXPECT_EQ(m_pPage->ShownFolder(), Root());  // the root is selected once the tree is built
  EXPECT_EQ(g_ResultTotals.m_nAllFiles, 4u);
  EXPECT_EQ(g_ResultTotals.m_nAllFolders, 3u);

  // One file of three is marked, so its group and the folders above it turn partly marked, which
  // is enough to enable Next.
  ClickInList(Jpg(0));
  EXPECT_EQ(TreeCheck(Group(0)), Qt::PartiallyChecked);
  EXPECT_EQ(TreeCheck(FileType()), Qt::PartiallyChecked);
  EXPECT_EQ(TreeCheck(Root()), Qt::PartiallyChecked);
  EXPECT_EQ(ListCheck(Jpg(0)), Qt::Checked);
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(g_ResultTotals.m_nMarkedFolders, 3u);
  EXPECT_EQ(g_ResultTotals.m_nMarkedFiles, 1u);
  EXPECT_EQ(g_ResultTotals.m_nMarkedBytes, 1000u);
  // The size is 1000 / 1024 = 0.98 KB, and the 3 folders are the partly marked Root, FileType and
  // jpg.
  EXPECT_EQ(m_pFrame->StatusBar()->SecondText().toStdString(), "Selected 0.98 KB in 1 (files) in 3 (folders)");
  // A partly marked folder looks marked in the list.
  m_pPage->ShowFolder(FileType());
  EXPECT_EQ(ListCheck(Group(0)), Qt::Checked);

  ClickInList(Jpg(1));
  ClickInList(Jpg(2));
  EXPECT_EQ(TreeCheck(Group(0)), Qt::Checked);
  // Clicking a partly marked folder in the tree unmarks it and everything below.
  m_pPage->FolderModel()->setData(m_pPage->FolderModel()->IndexOf(FileType()), Qt::Checked, Qt::CheckStateRole);
  // FileType was partly marked, with jpg full and png empty, and a click on a partly marked folder
  // clears it rather than filling it.
  EXPECT_EQ(TreeCheck(FileType()), Qt::Unchecked);
  EXPECT_EQ(Jpg(1)->m_nMarkState, 0);

  // Marks and unmarks one file from a clean tree, to show that Next and the ancestors follow the
  // last unmark back to zero.
  ClickInList(Jpg(2));
  EXPECT_TRUE(NextEnabled());
  ClickInList(Jpg(2));  // the last unmark
  EXPECT_FALSE(NextEnabled());
  EXPECT_EQ(Root()->m_nMarkState, 0);
  EXPECT_EQ(Group(0)->m_nMarkState, 0);

  // Space toggles the selected rows.
  m_pPage->ShowFolder(Group(0));
  m_pPage->List()->selectAll();
  // The three selected files start unmarked, so toggling them marks the whole group: its state
  // becomes 1, not 2.
  QTest::keyClick(m_pPage->List(), Qt::Key_Space);
  EXPECT_EQ(Group(0)->m_nMarkState, 1);
  EXPECT_TRUE(NextEnabled());
}

TEST_F(ResultPage, MarkAllAndUnmarkAllFollowTheRoot) {
  CKovraButton* markAll = m_pStrip->MarkAllButton();
  CKovraButton* unmarkAll = m_pStrip->UnmarkAllButton();
  EXPECT_TRUE(markAll->isEnabled());
  EXPECT_FALSE(unmarkAll->isEnabled());

  // With the root partly marked there is something left to mark and something to unmark, so both
  // buttons are enabled.
  ClickInList(Jpg(1));
  EXPECT_TRUE(markAll->isEnabled());
  EXPECT_TRUE(unmarkAll->isEnabled());

  // The root is partly marked here, and a plain toggle would clear it; Mark All has to fill the
  // tree from this state too.
  QTest::mouseClick(markAll, Qt::LeftButton);
  for (const ResultNode* n : {Root(), FileType(), Group(0), Group(1), Jpg(0), Jpg(2)}) EXPECT_EQ(n->m_nMarkState, 1);
  EXPECT_FALSE(markAll->isEnabled());
  EXPECT_TRUE(unmarkAll->isEnabled());
  EXPECT_TRUE(NextEnabled());
  EXPECT_EQ(g_ResultTotals.m_nMarkedFiles, 4u);
  EXPECT_EQ(g_ResultTotals.m_nMarkedFolders, 4u);  // the root counts

  QTest::mouseClick(unmarkAll, Qt::LeftButton);
  for (const ResultNode* n : {Root(), FileType(), Group(1), Jpg(2)}) EXPECT_EQ(n->m_nMarkState, 0);
  EXPECT_TRUE(markAll->isEnabled());
  EXPECT_FALSE(unmarkAll->isEnabled());
  EXPECT_FALSE(NextEnabled());
}

TEST_F(ResultPage, FindWalksTheMatchesThenSaysItHasFinished) {
  CKovraButton* find = m_pStrip->FindButton();
  QTest::mouseClick(find, Qt::LeftButton);  // the box still shows its hint
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages.back().toStdString(), "Please enter an extension.");

  // The hint was not real text: after typing, the box holds just the typed pattern.
  QTest::keyClicks(m_pStrip->FindBox(), "*.JPG");
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(find, Qt::LeftButton);
    EXPECT_EQ(m_pPage->ShownFolder(), Group(0));
    // The match must be the list's current row, so the view's index is mapped back through the
    // proxy to reach the node.
    EXPECT_EQ(CResultTreeModel::NodeOf(m_pPage->ListProxy()->mapToSource(m_pPage->List()->currentIndex())), Jpg(i));
    EXPECT_EQ(find->text().toStdString(), "Find Next");
    // The folder holding the current match is drawn bold in the tree, and goes back to normal once
    // the search has finished.
    EXPECT_TRUE(m_pPage->FolderModel()->IndexOf(Group(0)).data(Qt::FontRole).value<QFont>().bold());
  }
  QTest::mouseClick(find, Qt::LeftButton);
  EXPECT_EQ(m_messages.back().toStdString(), "Searching Finished.");
  EXPECT_EQ(find->text().toStdString(), "Find");
  EXPECT_FALSE(m_pPage->FolderModel()->IndexOf(Group(0)).data(Qt::FontRole).value<QFont>().bold());

  // The typed letter is added to the old text and so changes the pattern. The first call of this
  // new search finds nothing, which gives the message with the small s; the capital one follows a
  // search that had matches.
  QTest::keyClicks(m_pStrip->FindBox(), "x");  // "*.JPGx": nothing
  QTest::mouseClick(find, Qt::LeftButton);
  EXPECT_EQ(m_messages.back().toStdString(), "searching finished.");
}

TEST_F(ResultPage, ListShowsColumnsSortsFiltersAndCounts) {
  m_pPage->ShowFolder(Group(0));
  QAbstractItemModel* list = m_pPage->List()->model();
  const QModelIndex root = m_pPage->List()->rootIndex();
  ASSERT_EQ(list->rowCount(root), 3);
  // Row 1 is file1.jpg, and 2048 / 1024 + 1 gives 3.
  EXPECT_EQ(list->index(1, CResultTreeModel::kColSize, root).data().toString().toStdString(), "3 KB");  // 2048 bytes
  EXPECT_EQ(list->headerData(2, Qt::Horizontal).toString().toStdString(), "Modified");
  EXPECT_EQ(m_pPage->ListHeaderText().toStdString(), "jpg \u2014 3 items");

  m_pPage->List()->sortByColumn(CResultTreeModel::kColSize, Qt::DescendingOrder);
  EXPECT_EQ(list->index(0, 0, m_pPage->List()->rootIndex()).data().toString().toStdString(), "file2.jpg");
  // The filter looks for the text inside the name and ignores case, so "1.J" keeps file1.jpg. The
  // header then shows both the visible and the full count.
  m_pPage->FilterBox()->setText("1.J");
  EXPECT_EQ(list->rowCount(m_pPage->List()->rootIndex()), 1);
  EXPECT_EQ(m_pPage->ListHeaderText().toStdString(), "jpg \u2014 1 of 3 items");
  m_pPage->FilterBox()->clear();

  // A folder without items shows the notice (and nothing else).
  test::AddGroup(FileType(), u"gif");
  // The group was added behind the models' back, so they are rebuilt before its folder can be
  // shown.
  m_pPage->BuildTree();
  m_pPage->ShowFolder(FileType()->m_pFirstChild->m_pNextSibling->m_pNextSibling);
  EXPECT_EQ(m_pPage->List()->model()->rowCount(m_pPage->List()->rootIndex()), 0);
  EXPECT_EQ(m_pPage->ListHeaderText().toStdString(), "gif \u2014 0 items");
}

// The columns keep at least their planned widths (200, 90, 120, 120); the name takes the pane's room and
// a long name's width; what does not fit scrolls sideways, in the list and in the folder tree.
TEST_F(ResultPage, ColumnsFollowThePaneAndLongNamesScrollSideways) {
  // The frame has to be shown for the panes to get their real widths, which the column checks
  // compare against.
  m_pFrame->show();
  m_pPage->ShowFolder(Group(0));
  QHeaderView* head = m_pPage->List()->header();
  for (int c = 0; c < 4; ++c) EXPECT_GE(head->sectionSize(c), NIMB_CListView::kColumnWidths[c]) << c;
  const int room = m_pPage->List()->viewport()->width();
  int all = 0;
  for (int c = 0; c < head->count(); ++c) all += head->sectionSize(c);
  EXPECT_GE(all, room) << "the name takes the room left";

  const std::u16string longName(80, u'n');
  // The long folder sits one level below jpg and holds a file with a long name, so both the tree
  // and the list get something wider than their pane.
  ResultNode* deep = test::AddGroup(Group(0), longName);
  test::AddCarved(deep, longName + u".jpg", 100);
  m_pPage->BuildTree();
  m_pPage->ShowFolder(deep);
  // Runs the event loop briefly so that pending layout work is done before widths and scroll
  // ranges are read.
  QTest::qWait(1);
  EXPECT_GT(head->sectionSize(0), m_pPage->List()->fontMetrics().horizontalAdvance(QString(80, u'n')));
  EXPECT_GT(m_pPage->List()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(m_pPage->Tree()->horizontalScrollBar()->maximum(), 0) << "the tree scrolls to the long folder name";
}

// Conditions and times as the checks and the capture-time reader leave them: file0.jpg (1000 bytes) good
// and taken on 2020-05-01, file1.jpg (2048) damaged, file2.jpg (5000) unchecked, file3.png (700) not known.
class FilteredResult : public ResultPage {
 protected:
  // The base part must run first: Jpg() walks the global result tree, which exists only after it.
  void SetUp() override {
    ResultPage::SetUp();
    NodeDetailsOf(*Jpg(0)).m_nCondition = ECondition::Good;
    // File times count 100-nanosecond ticks, so the seconds are multiplied by 10,000,000 and then
    // moved from the Unix epoch to the file time epoch. Noon local time keeps the day well away
    // from midnight.
    NodeDetailsOf(*Jpg(0)).m_times.m_nModified =
        uint64_t(QDateTime(QDate(2020, 5, 1), QTime(12, 0)).toSecsSinceEpoch()) * 10'000'000 + kFileTimeUnixEpoch;
    NodeDetailsOf(*Jpg(1)).m_nCondition = ECondition::Damaged;
    NodeDetailsOf(*Jpg(2)).m_nCondition = ECondition::Unchecked;
    // Conditions and times were written straight into the nodes, so the tree is rebuilt to bring
    // the page up to date with them.
    m_pPage->BuildTree();
    m_pPage->ShowFolder(Group(0));
  }
  NIMB_CFilterRow* Row() const { return m_pPage->FilterRow(); }
  QAbstractItemModel* List() const { return m_pPage->List()->model(); }
  // Row and column are as the list shows them, after sorting and filtering. The root index is read
  // anew on each call because model changes can make a stored one invalid.
  QModelIndex Cell(int row, int column) const { return List()->index(row, column, m_pPage->List()->rootIndex()); }
  int Rows() const { return List()->rowCount(m_pPage->List()->rootIndex()); }
  // Looks the entry up by its text, so tests do not depend on the order of entries; a missing text
  // gives -1 and fails here rather than clearing the box's choice.
  static void Choose(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    box->setCurrentIndex(at);
  }
};

TEST_F(FilteredResult, ConditionColumnShowsEachFindsConditionWithItsMark) {
  EXPECT_EQ(List()->headerData(CResultTreeModel::kColCondition, Qt::Horizontal).toString(), "Condition");
  const char* const expected[] = {"Good", "Damaged", "Unchecked"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Cell(r, CResultTreeModel::kColCondition).data().toString(), expected[r]);
    EXPECT_FALSE(Cell(r, CResultTreeModel::kColCondition).data(Qt::DecorationRole).value<QIcon>().isNull()) << r;
  }
  EXPECT_EQ(Cell(0, CResultTreeModel::kColModified).data().toString(), "05/01/20") << "the capture day";
  m_pPage->ShowFolder(Group(1));
  EXPECT_EQ(Cell(0, CResultTreeModel::kColCondition).data().toString(), "") << "nothing decided, nothing shown";
  // Sorting by condition: good, damaged, unchecked in the order the values run.
  m_pPage->ShowFolder(Group(0));
  m_pPage->List()->sortByColumn(CResultTreeModel::kColCondition, Qt::DescendingOrder);
  // Unchecked has the highest value of the three, so descending order puts file2.jpg on top.
  EXPECT_EQ(Cell(0, 0).data().toString(), "file2.jpg");
}

TEST_F(FilteredResult, FiltersNarrowTheListAndMarksAndTotalsFollowWhatIsShown) {
  // The frame has not been shown, so isVisible() would be false for any widget; isVisibleTo() asks
  // whether the box would appear along with its row.
  EXPECT_FALSE(Row()->StateBox()->isVisibleTo(Row())) << "carved finds are neither deleted nor existing";
  EXPECT_EQ(g_ResultTotals.m_nAllFiles, 4u);

  // Condition: damaged. Mark All marks what is shown, and only that.
  Choose(Row()->ConditionBox(), "Damaged");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0).data().toString(), "file1.jpg");
  EXPECT_EQ(m_pPage->ListHeaderText().toStdString(), "jpg \u2014 1 of 3 items");
  // The "all" totals follow the filter as well: one file of 2048 bytes is left out of four files.
  EXPECT_EQ(g_ResultTotals.m_nAllFiles, 1u);
  EXPECT_EQ(g_ResultTotals.m_nAllBytes, 2048u);
  m_pPage->MarkAll();
  EXPECT_EQ(Jpg(1)->m_nMarkState, 1);
  EXPECT_EQ(Jpg(0)->m_nMarkState, 0);
  EXPECT_EQ(m_pTree->m_pPngFile->m_nMarkState, 0);
  // The group is partly marked although its one visible file is marked, because the hidden files
  // still count as its children.
  EXPECT_EQ(Group(0)->m_nMarkState, 2);
  EXPECT_EQ(g_ResultTotals.m_nMarkedFiles, 1u);
  EXPECT_TRUE(NextEnabled());

  // Kind and size: photos of at least 2 KB show file1 and file2; file1 keeps its mark.
  Row()->Clear();
  Choose(Row()->KindBox(), "Photos");
  // The limit includes its own value: file1.jpg has exactly 2 x 1024 = 2048 bytes and stays in the
  // list.
  Row()->SizeValue()->setValue(2);
  Choose(Row()->SizeUnit(), "KB");
  Choose(Row()->SizeBox(), "At least");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Jpg(1)->m_nMarkState, 1);
  // At most 1 KB hides file1: its mark goes, and Next with it.
  Row()->SizeValue()->setValue(1);
  Choose(Row()->SizeBox(), "At most");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0).data().toString(), "file0.jpg");
  // Hiding a marked file drops its mark, so nothing can be taken along to Next that the user
  // cannot see.
  EXPECT_EQ(Jpg(1)->m_nMarkState, 0);
  EXPECT_FALSE(NextEnabled());
  // A folder's check box marks what is shown below it.
  m_pPage->ToggleNodes({Group(0)});
  EXPECT_EQ(Jpg(0)->m_nMarkState, 1);
  EXPECT_EQ(Jpg(2)->m_nMarkState, 0);

  // Dates: the day file0 was taken, and nothing else has a date.
  Row()->Clear();
  // The date range counts once this box is checked, and files without a date then drop out of the
  // list.
  Row()->DateCheck()->setChecked(true);
  Row()->FromDate()->setDate(QDate(2020, 4, 30));
  Row()->ToDate()->setDate(QDate(2020, 5, 2));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0).data().toString(), "file0.jpg");

  Row()->Clear();
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(g_ResultTotals.m_nAllFiles, 4u);
}

TEST_F(ResultPage, DeletedRecoveryFiltersByState) {
  // The method is set before the scan-finished message, because the page decides on the state
  // filter when it opens with the results. Method 0 brings the Deleted/Existing box that carved
  // results lack.
  m_pFrame->PageHost()->SetMethod(0);
  Jpg(0)->m_nAttributes = kAttrPresent;  // an existing entry among deleted ones
  SendMessage(m_pFrame->PageHost(), WM_SCAN_FINISHED);
  m_pPage = qobject_cast<NIMB_CTreeListWnd*>(m_pFrame->PageHost()->ActivePage());
  ASSERT_NE(m_pPage, nullptr);
  EXPECT_TRUE(m_pPage->FilterRow()->StateBox()->isVisibleTo(m_pPage->FilterRow()));
  m_pPage->ShowFolder(Group(0));
  QComboBox* state = m_pPage->FilterRow()->StateBox();
  state->setCurrentIndex(state->findText("Existing"));
  ASSERT_EQ(m_pPage->List()->model()->rowCount(m_pPage->List()->rootIndex()), 1);
  EXPECT_EQ(m_pPage->List()->model()->index(0, 0, m_pPage->List()->rootIndex()).data().toString(), "file0.jpg");
  // The two jpg files without kAttrPresent count as deleted.
  state->setCurrentIndex(state->findText("Deleted"));
  EXPECT_EQ(m_pPage->List()->model()->rowCount(m_pPage->List()->rootIndex()), 2);
}

TEST_F(ResultPage, AScanThatMissedUnreadableAreasSaysSo) {
  EXPECT_TRUE(m_messages.empty());
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->m_hDevice = std::make_unique<test::MemoryDevice>(std::vector<uint8_t>(1 << 20));
  drive->m_nReadErrors = 3;
  // The first two areas touch (0 to 4096, then 512 more) and count as one place; with the third
  // the sum is 4096 + 512 + 1024 = 5,632 bytes in 2 places.
  drive->NoteUnreadable(0, 4096);
  drive->NoteUnreadable(4096, 512);
  drive->NoteUnreadable(65536, 1024);
  ReplaceDevice(std::move(drive));
  SendMessage(m_pFrame->PageHost(), WM_SCAN_FINISHED);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_NE(m_messages[0].toStdString().find("could not be read (5,632 bytes in 2 places)"), std::string::npos)
      << m_messages[0].toStdString();
  // Drops the drive from the global state, so later tests do not start with its read errors.
  ReplaceDevice(nullptr);
}

}  // namespace
}  // namespace kovra
