// The check of the finds after a carving scan: every carved file gets the answer its check gives from its
// own bytes (read from the medium, or from its pieces), on several threads, with progress; a cancel keeps
// what was checked.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/ConditionCheck.h"
#include "core/bytes/Utf16.h"
#include "tests/support/MemoryDevice.h"

namespace kovra {
namespace {

// A find's bytes are good when they are all 'G' and all there.
ECondition AllG(std::u16string_view extension, IFindBytes& bytes, ScanState&) {
  if (extension != u"jpg") return ECondition::Unchecked;
  std::vector<uint8_t> data(size_t(bytes.Size()));
  if (bytes.ReadAt(0, data.data(), data.size()) < data.size()) return ECondition::Damaged;
  for (uint8_t b : data)
    if (b != 'G') return ECondition::Damaged;
  return ECondition::Good;
}

struct CheckCounter : IScanObserver {
  void OnScanProgress(const ScanState&) override {}
  void OnScanPercent(uint32_t) override {}
  void OnScanFinished() override {}
  void OnCheckProgress(uint64_t done, uint64_t total) override {
    EXPECT_LE(done, total);
    m_nLastDone = done;
    m_nLastTotal = total;
  }
  uint64_t m_nLastDone = UINT64_MAX, m_nLastTotal = 0;
};

class ConditionCheck : public ::testing::Test {
 protected:
  // 48 finds of 1000 bytes, every fourth sector apart: even ones all 'G', odd ones with a 'B' inside.
  void SetUp() override {
    std::vector<uint8_t> medium(256 * 512, 'x');
    m_root.reset(CreateResultRoot());
    ResultNode* fileType = InstallFileTypeNode(m_root.get());
    AddFolderChild(fileType, u"jpg");
    AddFolderChild(fileType, u"wav");
    ResultNode* jpg = FindChildByName(fileType, u"jpg");
    for (uint32_t k = 0; k < 48; ++k) {
      ResultNode* file = NewChild(jpg);
      SetBuiltName(*file, Utf8ToUtf16("file" + std::to_string(k) + ".jpg"));
      file->m_nOrigin = kOriginCarved;
      file->m_nStart = 4 + 4 * k;
      file->m_nEnd = file->m_nStart + 1;
      file->m_nSize = 1000;
      std::fill_n(medium.begin() + long(file->m_nStart * 512), 1000, 'G');
      if (k % 2) medium[file->m_nStart * 512 + 700] = 'B';
      m_files.push_back(file);
    }
    ResultNode* wav = NewChild(FindChildByName(fileType, u"wav"));
    SetBuiltName(*wav, u"file48.wav");
    wav->m_nOrigin = kOriginCarved;
    wav->m_nSize = 10;
    m_wav = wav;
    m_drive = test::MakeMemoryDrive(std::move(medium));
  }

  std::unique_ptr<ResultNode> m_root;
  std::vector<ResultNode*> m_files;
  ResultNode* m_wav = nullptr;
  std::unique_ptr<NIMB_CDiskDrive> m_drive;
};

TEST_F(ConditionCheck, EveryCarvedFindGetsTheAnswerOfItsOwnBytes) {
  // A find already judged keeps its condition; one put together from pieces is read piece by piece.
  NodeDetailsOf(*m_files[2]).m_nCondition = ECondition::Rebuilt;
  NodeDetails& pieced = NodeDetailsOf(*m_files[5]);
  pieced.m_pieces = {{0, 4 * 512, 600}, {600, 8 * 512, 400}};  // the first bytes of files 0 and 1: all 'G'
  ScanState state;
  CheckCounter progress;
  const ConditionTotals totals = RunConditionChecks(*m_root, *m_drive, &AllG, state, &progress, 4);
  EXPECT_FALSE(totals.m_bCancelled);
  EXPECT_EQ(totals.m_nChecked, 48u);
  EXPECT_EQ(totals.m_nGood, 24u);
  EXPECT_EQ(totals.m_nDamaged, 23u);
  EXPECT_EQ(totals.m_nUnchecked, 1u);
  for (size_t k = 0; k < m_files.size(); ++k) {
    const ECondition expected = k == 2 ? ECondition::Rebuilt : k % 2 == 0 || k == 5 ? ECondition::Good : ECondition::Damaged;
    EXPECT_EQ(ConditionOf(*m_files[k]), expected) << k;
  }
  EXPECT_EQ(ConditionOf(*m_wav), ECondition::Unchecked);
  EXPECT_EQ(ConditionOf(*m_root->m_pFirstChild), ECondition::Unknown);  // folders get none
  EXPECT_EQ(progress.m_nLastDone, 48u);
  EXPECT_EQ(progress.m_nLastTotal, 48u);
  EXPECT_EQ(CountDamaged(*m_root), 23u);

  // Run again, nothing is left to check.
  const ConditionTotals again = RunConditionChecks(*m_root, *m_drive, &AllG, state, &progress, 4);
  EXPECT_EQ(again.m_nChecked, 0u);
}

TEST_F(ConditionCheck, ACancelKeepsWhatWasCheckedAndLeavesTheRestUnknown) {
  ScanState state;
  state.m_nState = kStateScanning;
  std::atomic<int> calls{0};
  auto check = [&](std::u16string_view extension, IFindBytes& bytes, ScanState& s) {
    if (++calls == 10) s.m_nState = kStateCancelRequested;
    if (s.CheckCancel()) return ECondition::Unknown;
    return AllG(extension, bytes, s);
  };
  const ConditionTotals totals = RunConditionChecks(*m_root, *m_drive, check, state, nullptr, 3);
  EXPECT_TRUE(totals.m_bCancelled);
  EXPECT_EQ(state.m_nState.load(), kStateStopped);
  // Checks already running when the cancel came may finish: at most one per other thread.
  size_t unknown = ConditionOf(*m_wav) == ECondition::Unknown;
  for (ResultNode* file : m_files) unknown += ConditionOf(*file) == ECondition::Unknown;
  EXPECT_EQ(totals.m_nChecked + unknown, 49u);
  EXPECT_LE(totals.m_nChecked, 9u + 2u);
}

TEST(ConditionCheckDevice, AFindOnUnreadableSectorsSeesItsBytesEndThere) {
  std::vector<uint8_t> medium(64 * 512, 'G');
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->AttachDevice(std::make_unique<test::FailingDevice>(medium, 20 * 512));
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* group = FindChildByName(AddFolderChild(InstallFileTypeNode(root.get()), u"jpg"), u"jpg");
  ResultNode* before = NewChild(group);
  SetBuiltName(*before, u"file0.jpg");
  before->m_nOrigin = kOriginCarved;
  before->m_nStart = 2;
  before->m_nSize = 4096;
  ResultNode* across = NewChild(group);
  SetBuiltName(*across, u"file1.jpg");
  across->m_nOrigin = kOriginCarved;
  across->m_nStart = 16;
  across->m_nSize = 8192;
  ScanState state;
  RunConditionChecks(*root, *drive, &AllG, state, nullptr, 2);
  EXPECT_EQ(ConditionOf(*before), ECondition::Good);
  EXPECT_EQ(ConditionOf(*across), ECondition::Damaged);
}

}  // namespace
}  // namespace kovra
