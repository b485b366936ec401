// The page sequence of both recovery methods, driven through the real buttons.
#include "tests/filesystems/FsTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "filesystems/VolumeDetection.h"
#include <QAbstractItemView>
#include <QApplication>

#include "ui/look/Theme.h"
#include "ui/shell/Kovra.h"
#include "ui/shell/Texts.h"
#include "ui/pages/FileFormatSelectionWnd.h"
#include "ui/pages/ScanWnd.h"

namespace kovra::test {
namespace {

// These tests walk the recovery methods through the host's numbered buttons, whose meaning changes
// with the page: Button(1) is lost recovery, then Next, then Cancel, while Button(2) is deleted
// recovery and later Back. Lost recovery passes drives, formats, scan and results; deleted
// recovery goes from the drives straight to the scan. After a step the tests read the page kind,
// the status texts and the shared g_ScannerList and g_pResultRoot. A scan has to be followed by
// WaitForResults before its files are looked at. Two tests at the end need no window and check the
// application's identity and the table of page ids.
class PageSequence : public UiTest {};

// Builds a 4 MiB card of zeros with the same JPEG at byte 32768 (64 * 512) and at byte 3145728 (3
// << 20). The copies lie far apart and both start on a multiple of 512, and a scan for JPG is
// expected to report two files.
std::vector<uint8_t> CardWithTwoPhotos() {
  std::vector<uint8_t> bytes(4 << 20, 0);
  const auto photo = TinyJpeg(3000);
  std::copy(photo.begin(), photo.end(), bytes.begin() + 64 * 512);
  std::copy(photo.begin(), photo.end(), bytes.begin() + (3 << 20));
  return bytes;
}

TEST_F(PageSequence, LostRecoveryGoesHomeDrivesFormatsScanResultsAndBack) {
  EXPECT_EQ(Kind(), PageKind::Home);
  EXPECT_FALSE(Host()->HomeButton()->isVisible());
  EXPECT_EQ(Host()->Button(1)->text(), text::kLostRecovery);
  EXPECT_EQ(Host()->Button(2)->text(), text::kDeletedRecovery);
  // Both buttons are placed from the bottom right corner of a 900 x 494 host: the first at x 730,
  // the second at x 550, both at y 434, which leaves 30 pixels between them.
  EXPECT_EQ(Host()->Button(1)->geometry(), QRect(900 - 170, 494 - 60, 150, 50));
  EXPECT_EQ(Host()->Button(2)->geometry(), QRect(900 - 350, 494 - 60, 150, 50));

  Click(Host()->Button(1));
  EXPECT_EQ(Kind(), PageKind::Drives);
  EXPECT_TRUE(Host()->HomeButton()->isVisible());
  EXPECT_EQ(Status1(), text::kChooseDrive);

  ChooseMedium(CardWithTwoPhotos());
  ASSERT_EQ(Kind(), PageKind::Formats);
  EXPECT_EQ(Status1(), "Selected File Formats: 0") << "not the drive page's drive name";
  EXPECT_FALSE(Host()->Button(1)->isEnabled()) << "Next waits for a format";
  EXPECT_EQ(Host()->Button(1)->geometry(), QRect(900 - 115, 494 - 53, 100, 38));
  EXPECT_EQ(Host()->Button(2)->geometry(), QRect(900 - 230, 494 - 53, 100, 38));
  // This pointer serves the present visit only; after Back the tree is fetched again from the new
  // page.
  auto* tree = Page<NIMB_CFileFormatSelectionWnd>()->Tree();
  tree->ToggleItem(tree->ItemOf(tree->Formats().FindRow("JPG")));
  Click(Host()->Button(1), false);
  ASSERT_EQ(Kind(), PageKind::Scan);
  EXPECT_EQ(g_ScannerList.Size(), 1u);
  EXPECT_FALSE(Host()->HomeButton()->isEnabled()) << "Home is disabled during a scan";
  EXPECT_EQ(Page<NIMB_CScanWnd>()->MethodText(), text::kLostRecovery);

  ASSERT_TRUE(WaitForResults());
  EXPECT_TRUE(Host()->HomeButton()->isEnabled());
  EXPECT_EQ(FoundFiles().size(), 2u);
  EXPECT_TRUE(Status1().startsWith("Recovered ")) << Status1().toStdString();

  // Back keeps the tree and shows the format page again, with a fresh catalogue.
  Click(Host()->Button(2));
  EXPECT_EQ(Kind(), PageKind::Formats);
  EXPECT_EQ(Status1(), "Selected File Formats: 0") << "the results' summary is gone";
  EXPECT_EQ(Status2(), "");
  EXPECT_NE(g_pResultRoot, nullptr);
  EXPECT_EQ(Page<NIMB_CFileFormatSelectionWnd>()->Tree()->CheckedFormatCount(), 0);
  // Back again resets: the drive page, no tree.
  Click(Host()->Button(2));
  EXPECT_EQ(Kind(), PageKind::Drives);
  EXPECT_EQ(g_pResultRoot, nullptr);
  EXPECT_TRUE(g_ScannerList.Empty());

  Click(Host()->HomeButton());
  EXPECT_EQ(Kind(), PageKind::Home);
  EXPECT_FALSE(Host()->HomeButton()->isVisible());
  EXPECT_EQ(Status1(), "");
}

// A page switch deletes the control that had the keyboard; the new page takes it, so Tab, Enter and Space
// work on the page the user sees.
TEST_F(PageSequence, EveryNewPageTakesTheKeyboard) {
  // Asking the frame for its focus widget gives the child that has or would get the keyboard, so
  // the checks do not depend on the window being active. It is a lambda because the answer changes
  // with each page.
  auto focus = [this] { return Host()->MainFrame()->focusWidget(); };
  EXPECT_EQ(focus(), Host()->Button(1)) << "home: the first recovery button";
  Click(Host()->Button(1));
  ASSERT_EQ(Kind(), PageKind::Drives);
  EXPECT_TRUE(Page<NIMB_CPage>()->isAncestorOf(focus())) << "drives: the list";
  ChooseMedium(CardWithTwoPhotos());
  ASSERT_EQ(Kind(), PageKind::Formats);
  auto* formats = Page<NIMB_CFileFormatSelectionWnd>()->Tree();
  EXPECT_TRUE(focus() == formats || formats->isAncestorOf(focus())) << "formats: the catalogue";
  formats->ToggleItem(formats->ItemOf(formats->Formats().FindRow("JPG")));
  Click(Host()->Button(1), false);
  EXPECT_EQ(focus(), Host()->Button(1)) << "scan: Cancel";
  ASSERT_TRUE(WaitForResults());
  // The cast also gives null when nothing has the focus, so this one check covers both cases.
  EXPECT_NE(qobject_cast<QAbstractItemView*>(focus()), nullptr) << "results: a view, not the filter box";
}

// The window starts at 900 x 550 and no smaller, may grow and be maximised, and the pages use the room.
TEST_F(PageSequence, TheWindowMayGrowAndThePagesUseTheRoom) {
  EXPECT_EQ(m_pFrame->size(), QSize(900, 550));
  EXPECT_EQ(m_pFrame->minimumSize(), QSize(900, 550));
  EXPECT_GT(m_pFrame->maximumWidth(), 900);
  EXPECT_TRUE(m_pFrame->windowFlags() & Qt::WindowMaximizeButtonHint);
  Click(Host()->Button(1));
  ChooseMedium(CardWithTwoPhotos());
  auto* tree = Page<NIMB_CFileFormatSelectionWnd>()->Tree();
  tree->ToggleItem(tree->ItemOf(tree->Formats().FindRow("JPG")));
  Click(Host()->Button(1), false);
  ASSERT_TRUE(WaitForResults());
  // The width has to be taken before the resize. The window grows from 900 to 1300, and all 400
  // extra pixels are expected to go to the page.
  const int listWidth = Page<NIMB_CPage>()->width();
  m_pFrame->resize(1300, 800);
  Pump();
  EXPECT_EQ(Host()->width(), 1300);
  EXPECT_EQ(Page<NIMB_CPage>()->width(), listWidth + 400);
  // The host is 56 lower than the window, 494 for 550 and so 744 for 800. The button's offsets
  // from the corner stay 115 and 53, which puts it at 1185, 691.
  EXPECT_EQ(Host()->Button(1)->geometry(), QRect(1300 - 115, 744 - 53, 100, 38)) << "Next follows the corner";
  // The minimum size limits the request, so the window stops at 900 x 550.
  m_pFrame->resize(600, 400);
  Pump();
  EXPECT_EQ(m_pFrame->size(), QSize(900, 550)) << "never smaller than it starts";
}

// Enter presses the focused button as Space does (a plain widget gives its buttons no default).
TEST_F(PageSequence, EnterPressesTheFocusedButton) {
  Host()->Button(2)->setFocus();
  QTest::keyClick(Host()->Button(2), Qt::Key_Return);
  Pump();
  EXPECT_EQ(Kind(), PageKind::Drives);
  // Both recovery buttons lead to the drive page, so only the method name proves that Enter
  // pressed the focused one.
  EXPECT_EQ(Host()->MethodName(), text::kDeletedRecovery);
}

// One family on every page: the drawn labels, the views and the boxes.
TEST_F(PageSequence, EveryPageUsesOneFontFamily) {
  const QString family = ProgramFont().family();
  EXPECT_EQ(QApplication::font().family(), family) << "message boxes and views that set no font";
  // Has to run anew on each page, since a switch replaces the widgets. The search goes through all
  // levels below the frame and passes over widgets that are hidden within it.
  auto check = [&](const char* page) {
    for (const QWidget* w : m_pFrame->findChildren<QWidget*>())
      if (w->isVisibleTo(m_pFrame.get()))
        EXPECT_EQ(w->font().family(), family) << page << ": " << w->metaObject()->className();
  };
  check("home");
  Click(Host()->Button(1));
  ChooseMedium(CardWithTwoPhotos());
  ASSERT_EQ(Kind(), PageKind::Formats);
  check("formats");
  auto* tree = Page<NIMB_CFileFormatSelectionWnd>()->Tree();
  tree->ToggleItem(tree->ItemOf(tree->Formats().FindRow("JPG")));
  Click(Host()->Button(1), false);
  check("scan");
  ASSERT_TRUE(WaitForResults());
  check("results");
}

// The window system appends a display name to every window title; none is set, so message boxes carry
// their titles exactly.
TEST(ApplicationIdentity, SetsNoDisplayNameForTheWindowTitles) {
  // The identity belongs to the whole process and outlives this test, so the old values are kept
  // and put back at the end. The checks between are EXPECTs, which let the restoring lines run
  // even after a failure.
  const QString name = QApplication::applicationName(), version = QApplication::applicationVersion();
  const QString desktop = QGuiApplication::desktopFileName();
  SetApplicationIdentity("1.0");
  EXPECT_EQ(QApplication::applicationName(), "kovrarecovery");
  // Qt returns the application name as the display name when none is set, so equality here means
  // that none was set.
  EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName());
  QApplication::setApplicationName(name);
  QApplication::setApplicationVersion(version);
  QGuiApplication::setDesktopFileName(desktop);
}

TEST_F(PageSequence, DeletedRecoverySkipsTheFormatPageAndBackLeadsToTheDrives) {
  const auto bytes = ReadGzip(kFsFixtureDir / "exfat" / "exfat-volume.img.gz");
  if (bytes.empty()) GTEST_SKIP() << "the exFAT fixture could not be unpacked (gzip missing?)";
  Click(Host()->Button(2));
  EXPECT_EQ(Host()->MethodFlag(), 0);
  ASSERT_EQ(Kind(), PageKind::Drives);
  auto device = std::make_unique<GateDevice>(bytes, 0, true);
  // The raw pointer is taken before the device moves into the drive, and it stays usable only as
  // long as that device lives.
  m_pGate = device.get();
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->AttachDevice(std::move(device));
  // Detection has to come before the gate is closed, because reads wait from then on.
  ASSERT_TRUE(DetectVolumeLayout(*drive));
  drive->m_nFileSystem = drive->m_nDetectedKind;
  m_pGate->Close();  // the scan waits at its first read
  // With the gate closed the scan cannot finish, so the scan page is sure to be up for the next
  // two checks. The gate must open again before WaitForResults, or no results could come.
  ChooseDrive(std::move(drive));
  ASSERT_EQ(Kind(), PageKind::Scan);
  EXPECT_EQ(Page<NIMB_CScanWnd>()->MethodText(), text::kDeletedRecovery);
  m_pGate->Open();
  ASSERT_TRUE(WaitForResults());
  EXPECT_EQ(Host()->ScanRunner()->LastDeletedResult().m_nOutcome, DeletedScanOutcome::kCompleted);
  EXPECT_GT(FoundFiles().size(), 3u);
  ASSERT_NE(g_pResultRoot->m_pFirstChild, nullptr);
  EXPECT_EQ(g_pResultRoot->m_pFirstChild->Name(), u"Data");

  // One Back is enough here to reach the drives and drop the tree; lost recovery needs two, with
  // the format page between.
  Click(Host()->Button(2));
  EXPECT_EQ(Kind(), PageKind::Drives);
  EXPECT_EQ(g_pResultRoot, nullptr);
}

TEST(PageIds, EachIdLeadsToItsPageForTheMethod) {
  struct Case {
    uint32_t m_nId;
    int m_nMethod;
    PageKind m_nKind;
  };
  // Method 1 is lost recovery and 0 is deleted recovery. Some ids depend on it: kPageAfterDrives
  // gives Formats for 1 but Scan for 0, and kPageBackFromResults gives Formats for 1 but Drives
  // for 0. An id that belongs to the other method gives None, as kPageScanLost does with 0.
  const Case cases[] = {
      {kPageHome, 1, PageKind::Home},          {kPageHome, 0, PageKind::Home},
      {kPageDrivesLost, 1, PageKind::Drives},  {kPageBackFromFormats, 1, PageKind::Drives},
      {kPageAfterDrives, 1, PageKind::Formats}, {kPageBackFromResults, 1, PageKind::Formats},
      {kPageScanLost, 1, PageKind::Scan},      {kPageDrivesDeleted, 0, PageKind::Drives},
      {kPageBackFromResults, 0, PageKind::Drives}, {kPageAfterDrives, 0, PageKind::Scan},
      {kPageScanLost, 0, PageKind::None},      {kPageDrivesDeleted, 1, PageKind::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageForId(c.m_nId, c.m_nMethod), c.m_nKind) << c.m_nId << " method " << c.m_nMethod;
}

}  // namespace
}  // namespace kovra::test
