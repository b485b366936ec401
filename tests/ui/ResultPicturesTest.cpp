// The result page's thumbnail grid and preview pane on a carved card, with the real picture helper (built
// with the viewer only).
#include <gtest/gtest.h>
#ifdef KOVRA_HAVE_PREVIEW

#include <QBuffer>
#include <QImage>
#include <QTest>

#include "core/DiskDrive.h"
#include "core/NodeDetails.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/QtWait.h"
#include "tests/ui/ResultTreeSupport.h"
#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/pages/TreeListWnd.h"
#include "ui/preview/ThumbnailSource.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/PreviewPane.h"
#include "ui/widgets/ThumbnailGrid.h"

namespace kovra {
namespace {

using test::WaitUntil;

// Encodes a plain one-colour picture in memory. The buffer must be open for writing before save(),
// and the bytes are copied out into the returned vector.
std::vector<uint8_t> Jpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "jpeg");
  return {bytes.begin(), bytes.end()};
}

TEST(ResultPictures, PaneShowsTheSelectedPhotoAndTheGridItsThumbnailsAndBothAreRemembered) {
  SetMessageBoxHandler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
  test::MediumBuilder medium(64, 5);
  medium.Place(64, Jpeg(800, 400, Qt::red));
  medium.Place(200, Jpeg(300, 600, Qt::blue));
  // This stretch of zeros is no picture, so the carve below must come back with two finds, not
  // three.
  medium.Place(400, std::vector<uint8_t>(512, 0));
  test::CarveResult card = test::Carve(medium.Bytes(), {"JPG"});
  ASSERT_EQ(card.m_finds.size(), 2u);
  // A plain pointer: card keeps owning the drive, so the global has to be cleared before card goes
  // out of scope.
  g_pDevice = card.m_pDrive.get();
  // Taken before the root is handed to the global; the nodes stay where they are, so the pointer
  // remains good afterwards.
  ResultNode* group = card.m_pRoot->m_pFirstChild->m_pFirstChild;  // FileType / jpg
  ASSERT_TRUE(group && group->m_pFirstChild);
  NodeDetailsOf(*group->m_pFirstChild).m_nCondition = ECondition::Damaged;
  {
    // The inner scope ends the frame while the drive is still set, since its picture loading works
    // from that drive.
    CMainFrame frame;  // its home page starts without results
    g_pResultRoot = card.m_pRoot.release();
    SendMessage(frame.PageHost(), WM_SCAN_FINISHED);
    auto* page = qobject_cast<NIMB_CTreeListWnd*>(frame.PageHost()->ActivePage());
    auto* strip = qobject_cast<NIMB_CTreeListCmdWnd*>(frame.PageHost()->ActiveStrip());
    ASSERT_TRUE(page && strip && page->Pictures());
    frame.show();
    EXPECT_TRUE(page->PreviewPaneShown());  // the first start shows the pane and the list
    EXPECT_FALSE(page->ThumbnailsShown());
    EXPECT_EQ(strip->ThumbnailsButton()->text(), QStringLiteral("Thumbnails"));
    page->ShowFolder(group);
    const QModelIndex first = page->ListProxy()->mapFromSource(page->ItemModel()->IndexOf(group->m_pFirstChild));
    page->List()->setCurrentIndex(first);
    EXPECT_EQ(page->Pane()->Title(), QStringView(group->m_pFirstChild->Name()).toString());
    // The picture arrives some time after the selection, so the test waits for it instead of
    // reading it at once.
    ASSERT_TRUE(WaitUntil([&] { return !page->Pane()->Picture().isNull(); }, 30000));
    // Fitted into the pane, its aspect ratio kept.
    const QRect shown = page->Pane()->PictureRect();
    EXPECT_TRUE(page->Pane()->rect().contains(shown));
    // The photo is 800 x 400, a ratio of 2; the tolerance covers rounding to whole pixels.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.05);
    // JPEG is lossy, so red is checked to be strong rather than exactly 255.
    EXPECT_GT(qRed(page->Pane()->Picture().pixel(10, 10)), 200);
    EXPECT_TRUE(page->Pane()->Lines().contains(QStringLiteral("Kind: Photo (JPEG)"))) << page->Pane()->Lines().join('|').toStdString();
    EXPECT_TRUE(page->Pane()->Lines().contains(QStringLiteral("Condition: damaged")));

    QTest::mouseClick(strip->ThumbnailsButton(), Qt::LeftButton);
    EXPECT_TRUE(page->ThumbnailsShown());
    // The button names the view a click would bring, not the one being shown.
    EXPECT_EQ(strip->ThumbnailsButton()->text(), QStringLiteral("List"));
    ASSERT_TRUE(WaitUntil([&] {
      // Waits until both photos have an entry; whether an entry holds an image is checked
      // separately below.
      for (const ResultNode* n = group->m_pFirstChild; n; n = n->m_pNextSibling)
        if (!page->Pictures()->Find(n, EPictureUse::Thumbnail)) return false;
      return true;
    }, 30000));
    const ItemPicture* tall = page->Pictures()->Find(group->m_pLastChild, EPictureUse::Thumbnail);
    ASSERT_FALSE(tall->m_image.isNull());
    // 300 x 600 is scaled by 128 / 600, so the longer side becomes 128 and the shorter 64.
    EXPECT_EQ(tall->m_image.size(), QSize(64, 128));
    QTest::mouseClick(strip->PaneButton(), Qt::LeftButton);
    EXPECT_FALSE(page->PreviewPaneShown());
    EXPECT_EQ(strip->PaneButton()->text(), QStringLiteral("Show Preview"));
  }
  g_pDevice = nullptr;
  {
    // A second frame stands in for a restart: it has to pick up the view and pane choices left by
    // the first.
    CMainFrame frame;  // the next start comes back to the grid, without the pane
    test::CarvedTree tree;
    g_pResultRoot = tree.m_pRoot.release();
    SendMessage(frame.PageHost(), WM_SCAN_FINISHED);
    auto* page = qobject_cast<NIMB_CTreeListWnd*>(frame.PageHost()->ActivePage());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->ThumbnailsShown());
    EXPECT_FALSE(page->PreviewPaneShown());
    // Puts the remembered choices back to the list and the pane, the state this test expects at
    // its own start.
    page->ShowThumbnails(false);
    page->ShowPreviewPane(true);
  }
  ReleaseResultTree();
  // An empty handler takes out the one installed at the top of the test.
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace kovra
#endif
