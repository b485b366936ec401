// Recovery of the marked items and the scan-info save and reopen commands.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/DeviceAccess.h"
#include "recovery/RecoverTree.h"
#include "session/ScanInfoIdentity.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempFiles.h"
#include "tests/ui/ResultTreeSupport.h"
#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/commands/ScanInfoCommands.h"
#include "ui/models/ResultMarks.h"
#include "ui/pages/TreeListWnd.h"
#include "ui/results/RecoveryRunner.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

using test::RandomBytes;
using test::ReadWholeFile;

// Checks recovery of marked result nodes and the save and reopen of scan info, with hooks in place
// of the folder, summary and save dialogs. The recovery tests mark nodes of a small carved tree,
// call RecoverMarkedItems and compare files, report and summary text with the bytes of an
// in-memory medium. The scan-info test works on the process-wide g_pDevice and g_pResultRoot, so
// it empties them before the reopen and again at its end. Output goes to folders under "kovra-ui".
fs::path FreshFolder(const std::string& name) { return test::FreshFolder("kovra-ui", name); }

// Records message boxes and answers them with `m_nAnswer`.
struct MessageRecorder {
  // The installed handler captures `this`, so the recorder has to stay at one address while it is
  // in force. The handler it displaces is kept for the destructor.
  MessageRecorder() {
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      m_texts.push_back(r.m_strText.toStdString());
      return m_nAnswer;
    });
  }
  // Without putting the earlier handler back, a later message box would call into a destroyed
  // recorder.
  ~MessageRecorder() { SetMessageBoxHandler(m_previous); }
  MessageBoxHandler m_previous;
  std::vector<std::string> m_texts;
  QMessageBox::StandardButton m_nAnswer = QMessageBox::Ok;
};

// Three runs share one drive and one set of hooks: a recovery with one unreadable file, a refused
// destination, and a tree without marks.
TEST(RecoverMarked, WritesTheMarkedItemsByteExactAndListsFailures) {
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 7);
  // The last 4 KiB cannot be read: the file placed there fails part way.
  test::FailingDevice* device = new test::FailingDevice(medium, 60 * 1024);
  NIMB_CDiskDrive drive;
  // Ownership of the device passes to the drive here, so the test must not delete the raw pointer.
  ASSERT_TRUE(drive.AttachDevice(std::unique_ptr<IBlockDevice>(device)));
  test::CarvedTree t;
  // The file crosses the read limit at byte 61440: its first 5120 bytes can be read and the last
  // 880 cannot, so it fails only after output has begun.
  ResultNode* broken = test::AddCarved(t.m_pPng, u"file5.png", 6000, 110);  // bytes 56320..62320
  // file0.jpg and file3.png stay unmarked, which gives the checks for absent files below their
  // meaning.
  ToggleMark(*t.m_pJpgFiles[1]);
  ToggleMark(*t.m_pJpgFiles[2]);
  ToggleMark(*broken);

  MessageRecorder messages;
  const fs::path dir = FreshFolder("subset");
  RecoverySummaryText shown;
  QString opened;
  RecoveryHooks hooks;
  hooks.m_fnChooseFolder = [&](QWidget*) { return QString::fromStdString(dir.string()); };
  hooks.m_fnLiesOnSource = [](const std::string&, const std::u16string&) { return false; };
  // The summary is copied out so that it can be checked after the call. Answering true is what
  // leads to m_fnOpenFolder.
  hooks.m_fnShowSummary = [&](QWidget*, const RecoverySummaryText& s) {
    shown = s;
    return true;  // "Open folder"
  };
  hooks.m_fnOpenFolder = [&](const QString& folder) { opened = folder; };
  const RecoveryReport report = RecoverMarkedItems(nullptr, *t.m_pRoot, drive, hooks);

  EXPECT_EQ(report.m_nOutcome, RecoveryReport::Outcome::Finished);
  EXPECT_EQ(ReadWholeFile(dir / "FileType/jpg/file1.jpg"), std::vector<uint8_t>(medium.begin() + 10 * 512, medium.begin() + 10 * 512 + 2048));
  // 5000 is not a multiple of 512, so the comparison also proves that the last sector is cut to
  // the file's size.
  EXPECT_EQ(ReadWholeFile(dir / "FileType/jpg/file2.jpg"), std::vector<uint8_t>(medium.begin() + 20 * 512, medium.begin() + 20 * 512 + 5000));
  EXPECT_FALSE(fs::exists(dir / "FileType/jpg/file0.jpg"));
  EXPECT_FALSE(fs::exists(dir / "FileType/png/file3.png"));
  EXPECT_FALSE(fs::exists(dir / "FileType/png/file5.png"));
  // A cut file may exist only under the .partial name; the plain name is reserved for complete
  // files.
  EXPECT_TRUE(fs::exists(dir / "FileType/png/file5.png.partial"));
  EXPECT_EQ(report.m_summary.m_nFiles, 2u);
  // 2048 + 5000 = 7048: the bytes that reached the partial file are not counted.
  EXPECT_EQ(report.m_summary.m_nBytes, 7048u);
  ASSERT_EQ(report.m_failures.size(), 1u);
  EXPECT_EQ(report.m_failures[0].m_strPath.toStdString(), "FileType/png/file5.png");
  EXPECT_NE(report.m_failures[0].m_strReason.toStdString().find("could not be read completely"), std::string::npos);
  EXPECT_TRUE(shown.m_bProblems);
  EXPECT_NE(shown.m_strText.toStdString().find("1 file incomplete, kept as " + (dir / "FileType/png/file5.png.partial").string()),
            std::string::npos)
      << shown.m_strText.toStdString();
  EXPECT_NE(shown.m_strDetails.toStdString().find("FileType/png/file5.png"), std::string::npos);
  EXPECT_EQ(opened.toStdString(), dir.string());
  EXPECT_TRUE(messages.m_texts.empty());

  // A destination on the medium being recovered is refused before anything is written.
  const fs::path refusedDir = FreshFolder("refused");
  hooks.m_fnChooseFolder = [&](QWidget*) { return QString::fromStdString(refusedDir.string()); };
  // The tree still carries the marks of the first run, so the outcome depends on this answer and
  // not on an empty selection.
  hooks.m_fnLiesOnSource = [](const std::string&, const std::u16string&) { return true; };
  const RecoveryReport refused = RecoverMarkedItems(nullptr, *t.m_pRoot, drive, hooks);
  EXPECT_EQ(refused.m_nOutcome, RecoveryReport::Outcome::Refused);
  // The first run showed no box, so this one belongs to the refusal.
  ASSERT_EQ(messages.m_texts.size(), 1u);
  EXPECT_NE(messages.m_texts[0].find("medium being recovered"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(refusedDir));

  // Nothing marked: nothing asked.
  test::CarvedTree unmarked;
  // The return type is spelled out because `return {}` gives the lambda nothing to deduce it from.
  hooks.m_fnChooseFolder = [](QWidget*) -> QString {
    ADD_FAILURE() << "asked for a folder with nothing marked";
    return {};
  };
  EXPECT_EQ(RecoverMarkedItems(nullptr, *unmarked.m_pRoot, drive, hooks).m_nOutcome,
            RecoveryReport::Outcome::NothingMarked);
}

// A recovery stopped by a full output disk reports the files it wrote and the one kept as NAME.partial; a
// cancelled one says where its cut file went.
TEST(RecoverMarked, AStoppedRecoveryReportsWhatItWrote) {
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 8);
  auto drive = test::MakeMemoryDrive(medium);
  test::CarvedTree t;
  // The file covers bytes 15360 to 55360 of a 65536-byte medium, so reading succeeds and only the
  // output side can stop it.
  ResultNode* big = test::AddCarved(t.m_pPng, u"big.png", 40000, 30);
  ToggleMark(*t.m_pJpgFiles[1]);
  ToggleMark(*t.m_pJpgFiles[2]);
  ToggleMark(*big);
  const fs::path dir = FreshFolder("full");
  RecoverySummaryText shown;
  RecoveryHooks hooks;
  hooks.m_fnChooseFolder = [&](QWidget*) { return QString::fromStdString(dir.string()); };
  hooks.m_fnLiesOnSource = [](const std::string&, const std::u16string&) { return false; };
  hooks.m_fnShowSummary = [&](QWidget*, const RecoverySummaryText& s) {
    shown = s;
    // No m_fnOpenFolder is set in this test, so the summary declines to open the folder.
    return false;
  };
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  // The limit applies to single files, not to their sum: 2048 and 5000 bytes fit under 16384,
  // 40000 do not. Only the soft limit is lowered, because an unprivileged process could not raise
  // the hard one again.
  small.rlim_cur = 16 * 1024;
  // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an error
  // that the recovery can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RecoveryReport report = RecoverMarkedItems(nullptr, *t.m_pRoot, *drive, hooks);
  // Limit and signal action hold for the whole process, so both are restored before the checks and
  // before other tests write files.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(report.m_summary.m_nStop, RecoveryStop::OutputFull);
  EXPECT_EQ(report.m_summary.m_nFiles, 2u);
  EXPECT_EQ(report.m_summary.m_nBytes, 7048u);
  const std::string text = shown.m_strText.toStdString();
  EXPECT_NE(text.find("Saved 2 files"), std::string::npos) << text;
  EXPECT_NE(text.find("The output disk is full"), std::string::npos) << text;
  EXPECT_NE(text.find("1 file incomplete, kept as " + (dir / "FileType/png/big.png.partial").string()), std::string::npos)
      << text;
  EXPECT_TRUE(shown.m_bProblems);

  // A report filled in by hand checks the wording for a cancel without having to interrupt a
  // running recovery.
  RecoveryReport cancelled;
  cancelled.m_strFolder = "/out";
  cancelled.m_summary.m_nStop = RecoveryStop::Interrupted;
  cancelled.m_summary.m_nFiles = 3;
  cancelled.m_summary.m_nIncomplete = 1;
  cancelled.m_summary.m_lastPartial = "/out/XIG.MP4.partial";
  const std::string said = DescribeRecovery(cancelled).m_strText.toStdString();
  EXPECT_NE(said.find("cancelled"), std::string::npos) << said;
  EXPECT_NE(said.find("1 file incomplete, kept as /out/XIG.MP4.partial"), std::string::npos) << said;
}

// The save and open dialogs start in a folder that exists (a user without a documents folder would get
// its name preset as the file name).
TEST(ScanInfoCommands, DialogsStartInAnExistingFolder) {
  EXPECT_TRUE(fs::is_directory(ScanInfoFolder().toStdString())) << ScanInfoFolder().toStdString();
}

TEST(ScanInfoCommands, SaveThenReopenRestoresTheTreeAndTheDrive) {
  const fs::path dir = FreshFolder("kvi");
  const fs::path image = dir / "card.img";
  {
    const std::vector<uint8_t> bytes = RandomBytes(256 * 1024, 9);
    // The temporary stream is flushed and closed at the end of this statement, before the image is
    // opened as a device.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ReleaseResultTree();
  auto drive = std::make_unique<NIMB_CDiskDrive>(platform::DefaultOpener());
  // The medium is a real file because the reopen has to find it again by its name.
  ASSERT_TRUE(drive->OpenDevice(image.u16string()));
  drive->m_nDriveKind = 1;
  // This value travels through the saved file and comes back in `method` after the reopen.
  drive->m_nRecoveryMethod = 1;
  ReplaceDevice(std::move(drive));
  test::CarvedTree t;
  ToggleMark(*t.m_pJpgFiles[0]);
  // Ownership moves from the CarvedTree to the global, and ReleaseResultTree ends it. The other
  // pointers in `t` are valid only until then.
  g_pResultRoot = t.m_pRoot.release();

  MessageRecorder messages;
  CMediumFingerprint identity;
  ScanInfoHooks hooks;
  // The hooks hold a bare pointer, so `identity` must outlive both the save and the opens.
  hooks.m_pIdentity = &identity;
  QString offered;
  hooks.m_fnChooseSavePath = [&](QWidget*, const QString& defaultPath) {
    offered = defaultPath;
    return QString::fromStdString((dir / "saved").string());  // ".kvi" is added
  };
  ASSERT_TRUE(RunSaveScanInfoCommand(nullptr, hooks));
  EXPECT_TRUE(offered.endsWith(".kvi") && offered.contains("Scan Info File "));
  ASSERT_EQ(messages.m_texts.size(), 1u);
  EXPECT_EQ(messages.m_texts[0], "Scan info saved successfully.");
  ASSERT_TRUE(fs::exists(dir / "saved.kvi"));

  // With tree and device gone, what the checks find after the reopen can come only from the file.
  ReleaseResultTree();
  ReplaceDevice(nullptr);
  // Starts at a value the file does not hold, so an output left untouched would be noticed.
  int method = -1;
  ASSERT_TRUE(OpenScanInfoFile(nullptr, QString::fromStdString((dir / "saved.kvi").string()), true, &method, hooks));
  EXPECT_EQ(method, 1);
  ASSERT_TRUE(g_pResultRoot && g_pDevice);
  EXPECT_EQ(g_pDevice->m_strDeviceName, image.u16string());
  ResultTotals totals;
  CountAll(*g_pResultRoot, totals);
  RecountMarked(g_pResultRoot, totals);
  EXPECT_EQ(totals.m_nAllFiles, 4u);
  // 1000 + 2048 + 5000 + 700 = 8748.
  EXPECT_EQ(totals.m_nAllBytes, 8748u);
  EXPECT_EQ(totals.m_nMarkedFiles, 0u);  // marks are not restored
  const ResultNode* jpg = FindChildByName(FindChildByName(g_pResultRoot, u"FileType"), u"jpg");
  ASSERT_TRUE(jpg && jpg->m_pFirstChild);
  EXPECT_EQ(jpg->m_pFirstChild->Name().substr(0, 9), u"file0.jpg");

  // From the Deleted Recovery drive page a physical drive's scan is refused, and a damaged file too; the
  // loaded scan stays.
  const ResultNode* loaded = g_pResultRoot;
  // This file opened above with `true`; the flag is what turns it into a refusal.
  EXPECT_FALSE(OpenScanInfoFile(nullptr, QString::fromStdString((dir / "saved.kvi").string()), false, nullptr, hooks));
  EXPECT_EQ(messages.m_texts.back(), "This is a scan info of Physical Drive. Please open it from Lost Recovery.");
  {
    std::ofstream damaged(dir / "damaged.kvi", std::ios::binary);
    // The length is passed explicitly because the literal contains zero bytes, at which a string
    // write would stop.
    damaged.write("JPGVS3\0\0\1\0\0\0", 12);
  }
  EXPECT_FALSE(OpenScanInfoFile(nullptr, QString::fromStdString((dir / "damaged.kvi").string()), true, nullptr, hooks));
  EXPECT_EQ(messages.m_texts.back(), "Invalid scan info");
  // Comparing the pointer shows that the old tree was kept, not replaced by an equal one.
  EXPECT_EQ(g_pResultRoot, loaded);

  // "Open Scan Info" and `kovrarecovery FILE.kvi`: the results page shows the loaded scan.
  {
    // The scope destroys the frame, and with it the results page, before the tree it shows is
    // released below.
    CMainFrame frame;
    ASSERT_TRUE(OpenScanInfoAndShowResults(frame.PageHost(), &frame,
                                           QString::fromStdString((dir / "saved.kvi").string()), true));
    ASSERT_TRUE(qobject_cast<NIMB_CTreeListWnd*>(frame.PageHost()->ActivePage()));
    EXPECT_EQ(frame.PageHost()->MethodFlag(), 1);
    EXPECT_EQ(g_ResultTotals.m_nAllFiles, 4u);
    // FileType, jpg and png; the root itself is not counted.
    EXPECT_EQ(g_ResultTotals.m_nAllFolders, 3u);
  }

  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  // A negative value lets mktime work out whether daylight saving time applies, so the hour is not
  // shifted.
  when.tm_isdst = -1;
  EXPECT_EQ(DefaultScanInfoName(std::mktime(&when)).toStdString(), "Scan Info File January 02, 2026 (03 04 05).kvi");
  ReleaseResultTree();
  ReplaceDevice(nullptr);
}

}  // namespace
}  // namespace kovra
