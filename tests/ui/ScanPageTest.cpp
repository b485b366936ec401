// The scan page: its progress texts, cancelling with the question while the worker is paused, and the
// refused close during a scan.
#include "tests/ui/UiTestSupport.h"
#include <filesystem>

#include <QLabel>

#include "session/ScanInfo.h"
#include "session/ScanInfoIdentity.h"
#include "ui/commands/ScanInfoCommands.h"
#include "ui/shell/Texts.h"
#include "ui/pages/FileFormatSelectionWnd.h"
#include "ui/pages/ScanWnd.h"
#include "ui/pages/TreeListWnd.h"

namespace kovra::test {
namespace {

// The time left is estimated from the rate since the first report, and only once it means something.
TEST(ScanTexts, TimeLeftFollowsTheRateSinceTheFirstReport) {
  // Half the work in 10 seconds leaves the other half, so another 10 seconds.
  EXPECT_DOUBLE_EQ(EstimateSecondsLeft(0, 0.5, 10), 10);
  // Only 0.2 was gained in 10 seconds, a rate of 0.02 per second, and the remaining 0.4 takes 20.
  // Counting the initial 0.4 as work done would give under 7 seconds.
  EXPECT_DOUBLE_EQ(EstimateSecondsLeft(0.4, 0.6, 10), 20) << "a continued scan started part done";
  // A negative result means that there is no estimate to show.
  EXPECT_LT(EstimateSecondsLeft(0, 0.005, 10), 0) << "too little done";
  EXPECT_LT(EstimateSecondsLeft(0, 0.5, 1), 0) << "too early";
  EXPECT_LT(EstimateSecondsLeft(0, 1.0, 10), 0) << "done";
}

TEST(ScanTexts, ElapsedTimeAndPercentRules) {
  EXPECT_EQ(ElapsedText(0), "00:00:00");
  EXPECT_EQ(ElapsedText(3 * 3600 + 25 * 60 + 7), "03:25:07");
  EXPECT_EQ(ElapsedText(25 * 3600), "25:00:00") << "hours are not wrapped at 24";
  EXPECT_EQ(ElapsedText(100 * 3600 + 59), "100:00:59");
  EXPECT_EQ(ProgressPercent(0, 0), 0);
  // 41.9 percent is cut to 41, not rounded; in the same way 99.9 stays 99, so 100 does not appear
  // early.
  EXPECT_EQ(ProgressPercent(419, 1000), 41);
  EXPECT_EQ(ProgressPercent(420, 1000), 42);
  EXPECT_EQ(ProgressPercent(999, 1000), 99);
  EXPECT_EQ(ProgressPercent(1100, 1000), 100) << "a find past the end never shows more than 100";
  // At this size done * 100 no longer fits in 64 bits. UINT64_MAX is odd, so its half is rounded
  // down and the exact share lies just below 50; an exact truncating division would give 49, yet
  // 50 is expected.
  EXPECT_EQ(ProgressPercent(UINT64_MAX / 2, UINT64_MAX), 50);
}

// Drives a scan page without a scan: the tests write the shared scan state or send a percentage,
// then read the page's text.
class ScanPage : public UiTest {
 protected:
  // A scan page that runs no worker: the test plays the worker's messages.
  NIMB_CScanWnd* IdlePage() {
    auto* page = new NIMB_CScanWnd(Host(), Host()->Canvas());
    page->setGeometry(0, 30, 700, 364);
    return page;
  }
  // The message carries no numbers, so both fields must be in the scan state before it is sent.
  void Progress(uint64_t done, uint64_t total) {
    EnsureScanState().m_nProgressTotal = total;
    EnsureScanState().m_nProgressDone = done;
    SendMessage(m_pPage, WM_SCAN_PROGRESS);
  }
  void SetUp() override {
    // The base class creates the frame, and the page needs its host, so this must come first.
    UiTest::SetUp();
    m_pPage = IdlePage();
  }
  NIMB_CScanWnd* m_pPage = nullptr;
};

TEST_F(ScanPage, ProgressTextFollowsTheStateAndDirectPercentagesStopAtNinety) {
  EXPECT_EQ(m_pPage->PercentText(), "0%");
  Progress(5, 0);
  EXPECT_EQ(m_pPage->PercentText(), "0%") << "no total keeps the initial text";
  Progress(419, 1000);
  EXPECT_EQ(m_pPage->PercentText(), "41 %");
  Progress(420, 1000);
  EXPECT_EQ(m_pPage->PercentText(), "42 %");
  // A percentage sent directly is capped at 90, and the capped value is what the page remembers.
  SendMessage(m_pPage, WM_SCAN_PERCENT, 100);
  EXPECT_EQ(m_pPage->PercentText(), "90 %");
  EXPECT_EQ(m_pPage->LastPercent(), 90);
  // The shown value may also fall, here from 90 to 37.
  SendMessage(m_pPage, WM_SCAN_PERCENT, 37);
  EXPECT_EQ(m_pPage->PercentText(), "37 %");
  SendMessage(m_pPage, WM_SCAN_PERCENT, 37);
  EXPECT_EQ(m_pPage->LastPercent(), 37);
  // The cap does not apply to progress taken from the scan state, which can reach 100.
  Progress(1000, 1000);
  EXPECT_EQ(m_pPage->PercentText(), "100 %");
  // If the cap came before the comparison, 100 would become 90, differ from the last value and
  // pull the text back.
  SendMessage(m_pPage, WM_SCAN_PERCENT, 100);
  EXPECT_EQ(m_pPage->PercentText(), "100 %") << "equal to the last shown: ignored before the cap";
}

TEST_F(ScanPage, ShowsTheMethodStartTimeAndElapsedTime) {
  EXPECT_TRUE(m_pPage->StartText().contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")));
  EXPECT_EQ(m_pPage->ElapsedTextShown(), "00:00:00");
  // The page shows only a time of day, so today's date is added to turn it back into epoch
  // seconds.
  const qint64 start = QDateTime::fromString(QDate::currentDate().toString(Qt::ISODate) + "T" + m_pPage->StartText(),
                                             Qt::ISODate)
                           .toSecsSinceEpoch();
  // ShowElapsed takes the current time, not a duration: 25 hours and 61 seconds after the start
  // read 25:01:01.
  m_pPage->ShowElapsed(start + 25 * 3600 + 61);
  EXPECT_EQ(m_pPage->ElapsedTextShown(), "25:01:01");
}

// Runs real scans on a medium whose reads block at a gate, so that a test can act at a known point
// in the middle.
class ScanControl : public UiTest {
 protected:
  // Lost Recovery of a 4 MiB card with a photo in the first chunk and one past the gate at 2 MiB, JPG ticked;
  // returns with the scan held at the gate.
  void StartHeldScan() {
    // The rest of the card is zero, so the two photos are the only files to find.
    std::vector<uint8_t> bytes(4 << 20, 0);
    const auto photo = TinyJpeg(3000);
    // Each copy is 3002 bytes long. The first starts at byte 4096, well before the gate, and the
    // second at 3 MiB, beyond it.
    std::copy(photo.begin(), photo.end(), bytes.begin() + 8 * 512);
    std::copy(photo.begin(), photo.end(), bytes.begin() + (3 << 20));
    Click(Host()->Button(1));  // Lost Recovery
    ChooseGatedMedium(std::move(bytes), 2 << 20);
    auto* tree = Page<NIMB_CFileFormatSelectionWnd>()->Tree();
    tree->ToggleItem(tree->ItemOf(tree->Formats().FindRow("JPG")));
    // Events are left unprocessed so that the page check below still sees the scan page.
    Click(Host()->Button(1), false);  // Next
    ASSERT_EQ(Kind(), PageKind::Scan);
    // The flag is set just before the worker blocks in its read, and it stays blocked until the
    // gate opens.
    ASSERT_TRUE(PumpUntil([this] { return m_pGate->m_bReached.load(); }));
  }
};

// Answering No lets the scan run on to the second photo; answering Yes keeps only the first.
TEST_F(ScanControl, CancelAsksWhileTheWorkerIsPausedAndKeepsWhatWasFound) {
  struct Case {
    QMessageBox::StandardButton m_nAnswer;
    size_t m_nFiles;
  };
  for (const Case c : {Case{QMessageBox::No, 2}, Case{QMessageBox::Yes, 1}}) {
    SCOPED_TRACE(c.m_nAnswer == QMessageBox::Yes ? "Yes" : "No");
    StartHeldScan();
    auto* page = Page<NIMB_CScanWnd>();
    // Both flags start at the opposite of what is expected, so a question that never came up could
    // not pass.
    bool pausedDuringQuestion = false;
    bool timerDuringQuestion = true;
    m_onBox = [&](const MessageBoxRequest&) {
      pausedDuringQuestion = g_pScanState->m_bPaused.load();
      timerDuringQuestion = page->TimerActive();
      // Once the gate is open only the pause holds the worker. The short sleep gives it time to
      // run on if the pause did not work.
      m_pGate->Open();  // the worker may read on, but must hold at its next check
      QThread::msleep(50);
      EXPECT_EQ(Kind(), PageKind::Scan);
    };
    m_answers = {c.m_nAnswer};
    m_boxes.clear();
    Click(Host()->Button(1));  // Cancel
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].m_strTitle, text::kAttentionTitle);
    EXPECT_EQ(m_boxes[0].m_strText, text::kAskCancelScan);
    EXPECT_EQ(m_boxes[0].m_nDefault, QMessageBox::No) << "Enter must not throw a long scan away";
    EXPECT_TRUE(pausedDuringQuestion);
    EXPECT_FALSE(timerDuringQuestion);
    // The pause has to be lifted after either answer, or the worker could not go on to the
    // results.
    EXPECT_FALSE(g_pScanState->m_bPaused.load());
    // The callback refers to locals of this loop pass, so it is removed before they go out of
    // scope.
    m_onBox = {};
    ASSERT_TRUE(WaitForResults());
    EXPECT_EQ(FoundFiles().size(), c.m_nFiles);
    Click(Host()->HomeButton());
    // The drive owns the gated device and may release it, so the pointer is dropped before
    // TearDown could open the gate through it.
    m_pGate = nullptr;
  }
}

// A scan cancelled part-way is saved as interrupted, at the sector it reached and with the formats it ran
// with, so that the command line can go on with it; the results say where it stopped. A scan that ran to
// its end is saved whole and says nothing.
TEST_F(ScanControl, ACancelledScanIsSavedAsInterruptedAndTheResultsSayWhere) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kovra-ui-interrupted";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "whole");
    StartHeldScan();
    EXPECT_EQ(Page<NIMB_CScanWnd>()->FoundText(), "1") << "the photo before the gate";
    EXPECT_EQ(Page<NIMB_CScanWnd>()->TimeLeftText(), text::kEstimating);
    if (cancel) {
      // A worker blocked in a read cannot notice the cancel, so the gate is opened while the
      // question is up.
      m_onBox = [this](const MessageBoxRequest&) { m_pGate->Open(); };
      m_answers = {QMessageBox::Yes};
      Click(Host()->Button(1));  // Cancel
      m_onBox = {};
    } else {
      m_pGate->Open();
    }
    ASSERT_TRUE(WaitForResults());
    auto* results = Page<NIMB_CTreeListWnd>();
    ASSERT_NE(results, nullptr);
    // isVisibleTo asks about the notice relative to its page, whatever the state of the windows
    // above it.
    EXPECT_EQ(results->StopNotice()->isVisibleTo(results), cancel);
    if (cancel) EXPECT_TRUE(results->StopNotice()->text().contains("stopped at sector")) << results->StopNotice()->text().toStdString();

    CMediumFingerprint identity;
    ScanInfoHooks hooks;
    hooks.m_pIdentity = &identity;
    const std::filesystem::path saved = dir / (cancel ? "cancelled.kvi" : "whole.kvi");
    hooks.m_fnChooseSavePath = [&](QWidget*, const QString&) { return QString::fromStdString(saved.string()); };
    ASSERT_TRUE(RunSaveScanInfoCommand(nullptr, hooks)) << (m_boxes.empty() ? "" : m_boxes.back().m_strText.toStdString());
    ScanInfoHeader header;
    std::unique_ptr<ResultNode> root;
    // Reading the file directly gives access to its header and leaves the loaded tree and device
    // alone.
    ASSERT_TRUE(ReadScanInfoFile(saved, header, root).Ok());
    EXPECT_EQ(header.m_bInterrupted, cancel);
    if (cancel) {
      EXPECT_EQ(header.m_nTotalSectors, uint64_t((4 << 20) / 512));
      // The gate lies at sector 4096 of 8192. Reads come in blocks, so a stop up to 64 sectors
      // earlier is accepted.
      EXPECT_GE(header.m_nNextSector, uint64_t((2 << 20) / 512) - 64) << "about where the scan was held";
      EXPECT_LT(header.m_nNextSector, header.m_nTotalSectors);
    }
    EXPECT_EQ(header.m_strFormats, "JPG");
    // The next pass starts from the home page, where StartHeldScan presses its first button.
    Click(Host()->HomeButton());
    m_pGate = nullptr;
  }
  std::filesystem::remove_all(dir);
}

// The frame refuses to close while the worker runs, and the refusal must leave the scan untouched.
TEST_F(ScanControl, ClosingDuringAScanIsRefusedAndAllowedAfterIt) {
  StartHeldScan();
  m_boxes.clear();
  // close() returns false when the window rejects the close event.
  EXPECT_FALSE(m_pFrame->close());
  EXPECT_TRUE(m_pFrame->isVisible());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].m_strText, text::kCloseDuringScan);
  EXPECT_EQ(m_boxes[0].m_strTitle, text::kInformationTitle);
  EXPECT_EQ(g_pScanState->m_nState.load(), uint32_t(kStateScanning)) << "the scan goes on";

  m_pGate->Open();
  ASSERT_TRUE(WaitForResults());
  // Both photos are found, so the refused close did not cut the scan short.
  EXPECT_EQ(FoundFiles().size(), 2u);
  Click(Host()->HomeButton());
  EXPECT_TRUE(m_pFrame->close()) << "on the home page the window closes at once";
}

}  // namespace
}  // namespace kovra::test
