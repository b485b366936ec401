// The engine's sector walk: what is asked, where it resumes after a find, and how it stops.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/CarvingEngine.h"
#include "core/bytes/Endian.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// Claims sectors that start with "FAKE"; the find's end sector and size come from bytes 4..11 and
// 12..19 of the sector (little-endian). Records every sector it is asked about.
class CFakeScanner : public CBaseScanner {
 public:
  // With measure set to false the scanner still matches the signature but declines in MeasureFile,
  // so the sector passes on to the scanners after it.
  explicit CFakeScanner(std::string ext = "fak", bool measure = true) : m_ext(std::move(ext)), m_bMeasure(measure) {
    SetSignature({'F', 'A', 'K', 'E'});
  }
  // LocateHeader has to come first, because it sets m_nStartSector, which the record below and
  // MeasureFile both use. The sector is recorded before the signature is compared, so m_asked also
  // holds the sectors this scanner turns down.
  int MatchHeader(const uint8_t* sector, uint32_t chunk, int32_t index) override {
    LocateHeader(chunk, index);
    m_asked.push_back(m_nStartSector);
    // Runs before the answer is given, so a test can request a cancel while the engine is still
    // examining this very sector.
    if (m_onAsk) m_onAsk(m_nStartSector);
    return SectorStartsWithSignature(sector) ? 1 : 0;
  }
  int MeasureFile(const uint8_t* sector) override {
    if (m_bReadFar) {  // a scanner that looks far ahead before it decides
      uint8_t far[512];
      ReadSector(MediumSectors() / 2, far);
      ReadSector(MediumSectors() / 2 + 1, far);
    }
    if (!m_bMeasure) return 0;
    // The end is counted from the find's own start and is not held to the size of the medium:
    // sector 3 with an end offset of 1000000 claims to end at 1000003.
    m_nEndSector = m_nStartSector + LoadLE64(sector + 4);
    m_nFileSize = LoadLE64(sector + 12);
    m_strExtension = Utf8ToUtf16(m_ext);
    return 1;
  }
  std::string m_ext;
  bool m_bMeasure;
  bool m_bReadFar = false;
  std::vector<uint64_t> m_asked;
  std::function<void(uint64_t)> m_onAsk;
};

// Builds the 20 bytes that CFakeScanner reads back: the signature at 0, the end offset at 4 and
// the size at 12. The end offset is relative, so a header placed at sector 10 with 190 ends at
// sector 200.
std::vector<uint8_t> FakeHeader(uint64_t endOffset, uint64_t size) {
  std::vector<uint8_t> h(20);
  std::memcpy(h.data(), "FAKE", 4);
  StoreLE64(h.data() + 4, endOffset);
  StoreLE64(h.data() + 12, size);
  return h;
}

struct EngineRun {
  std::unique_ptr<NIMB_CDiskDrive> drive;
  std::unique_ptr<ResultNode> root;
  ResultNode* fileType = nullptr;
  ScanState state;
  CScannerList list;
  std::vector<CFakeScanner*> scanners;
  int progressCalls = 0;

  // The state is put to scanning here because the engine is called directly. fileType points into
  // the tree that root owns, so it is valid as long as root is.
  explicit EngineRun(std::vector<uint8_t> bytes) : drive(MakeMemoryDrive(std::move(bytes))), root(CreateResultRoot()) {
    fileType = InstallFileTypeNode(root.get());
    state.m_nState = kStateScanning;
  }
  // The raw pointer is saved before the move, since s is empty afterwards. The list owns the
  // scanner from then on, and the returned reference lets a test set hooks before Run and read
  // m_asked after it.
  CFakeScanner& Add(std::unique_ptr<CFakeScanner> s) {
    s->Attach(drive.get(), &state);
    scanners.push_back(s.get());
    list.Insert(std::move(s));
    return *scanners.back();
  }
  void Run() {
    // A local struct can't reach the members of EngineRun, so it counts through a pointer, which
    // must be set before the scan starts.
    struct Counter : IScanObserver {
      int* n;
      void OnScanProgress(const ScanState&) override { ++*n; }
      void OnScanPercent(uint32_t) override {}
      void OnScanFinished() override {}
    } counter;
    counter.n = &progressCalls;
    RunCarvingScan(*drive, list, state, fileType, &counter);
  }
  // Flattens the two levels below the file type node: each group's name with a slash, followed by
  // its files in tree order. An empty group still shows up as its name alone.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (ResultNode* g = fileType->m_pFirstChild; g; g = g->m_pNextSibling) {
      names.push_back(Utf16ToUtf8(g->Name()) + "/");
      for (ResultNode* f = g->m_pFirstChild; f; f = f->m_pNextSibling) names.push_back(Utf16ToUtf8(f->Name()));
    }
    return names;
  }
};

bool Asked(const CFakeScanner& s, uint64_t sector) {
  return std::find(s.m_asked.begin(), s.m_asked.end(), sector) != s.m_asked.end();
}

// The find covers sectors 10 to 199. Chunks are 64 sectors long, so the walk has to skip the rest
// of the first chunk and the two after it, then resume inside the fourth, at 192 + 8 = 200.
TEST(CarvingEngine, ResumesAtTheEndSectorEvenInALaterChunk) {
  EngineRun run(MediumBuilder(300).Place(10, FakeHeader(190, 4096)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  ASSERT_EQ(run.Names(), (std::vector<std::string>{"fak/", "file0.fak"}));
  const ResultNode* f = run.fileType->m_pFirstChild->m_pFirstChild;
  EXPECT_EQ(f->m_nStart, 10u);
  EXPECT_EQ(f->m_nEnd, 200u);
  EXPECT_EQ(f->m_nSize, 4096u);
  EXPECT_EQ(f->m_nOrigin, kOriginCarved);
  EXPECT_EQ(f->m_nNameLength, 11);  // "file0.fak" + 2
  EXPECT_FALSE(Asked(s, 11));
  EXPECT_FALSE(Asked(s, 199));
  EXPECT_TRUE(Asked(s, 200));
  EXPECT_TRUE(Asked(s, 201));
}

// An end offset of 0 makes the end sector equal to the start, 5. Resuming there literally would
// ask about sector 5 again and again, so the walk must move on by at least one sector.
TEST(CarvingEngine, FindWithinOneSectorResumesAtTheNextSector) {
  // The next file may begin right after a small one.
  EngineRun run(MediumBuilder(128).Place(5, FakeHeader(0, 100)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  EXPECT_TRUE(Asked(s, 5));
  EXPECT_TRUE(Asked(s, 6));
  EXPECT_TRUE(Asked(s, 7));
}

// The claimed end, 1000003, is stored in the node as it was measured, but the walk goes on at
// sector 4 and so reaches the second header at 90. Progress ends at the true 128 sectors.
TEST(CarvingEngine, FindClaimingToEndBeyondTheMediumIsKeptAndScanningGoesOn) {
  // A damaged size must not cost every file after it.
  EngineRun run(MediumBuilder(128).Place(3, FakeHeader(1000000, 512)).Place(90, FakeHeader(1, 600)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  EXPECT_EQ(run.Names(), (std::vector<std::string>{"fak/", "file0.fak", "file1.fak"}));
  EXPECT_EQ(run.fileType->m_pFirstChild->m_pFirstChild->m_nEnd, 1000003u);
  EXPECT_TRUE(Asked(s, 4));
  EXPECT_EQ(run.state.m_nProgressDone.load(), 128u);
}

TEST(CarvingEngine, SectorsStartingWithEightZeroBytesAreNeverAsked) {
  auto bytes = MediumBuilder(64).Bytes();
  // Clears just the first 8 of the sector's 512 bytes, which shows that those alone decide the
  // skip.
  std::memset(bytes.data() + 9 * 512, 0, 8);
  EngineRun run(std::move(bytes));
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  EXPECT_TRUE(Asked(s, 8));
  EXPECT_FALSE(Asked(s, 9));
  EXPECT_TRUE(Asked(s, 10));
}

// MeasureFile accepts the find at 4, but with size 0 no file node is made and no number is used
// up. The find at 20 is therefore still file0.
TEST(CarvingEngine, SizeZeroFindMakesAnEmptyGroupAndKeepsTheCounter) {
  EngineRun run(MediumBuilder(128).Place(4, FakeHeader(0, 0)).Place(20, FakeHeader(1, 600)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  EXPECT_EQ(run.Names(), (std::vector<std::string>{"fak/", "file0.fak"}));
  EXPECT_TRUE(Asked(s, 5));  // scanning goes on at the next sector
}

// All three scanners share one signature, so they are asked in the order they were added. The
// first matches but declines to measure and leaves no "aaa" group behind; the second takes the
// sector, and the third is not asked about it.
TEST(CarvingEngine, FirstScannerThatMatchesAndMeasuresTakesTheSector) {
  EngineRun run(MediumBuilder(64).Place(2, FakeHeader(1, 600)).Bytes());
  auto& rejecting = run.Add(std::make_unique<CFakeScanner>("aaa", false));
  auto& first = run.Add(std::make_unique<CFakeScanner>("bbb"));
  auto& second = run.Add(std::make_unique<CFakeScanner>("ccc"));
  run.Run();
  EXPECT_TRUE(Asked(rejecting, 2));
  EXPECT_TRUE(Asked(first, 2));
  EXPECT_FALSE(Asked(second, 2));
  EXPECT_EQ(run.Names(), (std::vector<std::string>{"bbb/", "file0.bbb"}));
}

// Sector 70 is the seventh of the second chunk, hence two progress calls. The two names left are
// the group and the file found at sector 1, before the cancel.
TEST(CarvingEngine, CancelInTheMiddleOfAChunkStopsAtTheSectorBeingExaminedAndKeepsFinds) {
  EngineRun run(MediumBuilder(256).Place(1, FakeHeader(1, 600)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  s.m_onAsk = [&](uint64_t sector) {
    if (sector == 70) run.state.m_nState = kStateCancelRequested;
  };
  run.Run();
  EXPECT_EQ(run.state.m_nState.load(), kStateStopped);
  EXPECT_EQ(s.m_asked.back(), 70u);
  // Sector 70 was not fully examined: a scan that goes on starts there.
  EXPECT_EQ(run.state.m_nProgressDone.load(), 70u);
  EXPECT_EQ(run.progressCalls, 2);
  EXPECT_EQ(run.Names().size(), 2u);
}

TEST(CarvingEngine, ScanInterruptedAnywhereAndContinuedFindsWhatOneWholeScanFinds) {
  // Finds at 2, 62 (running into the next chunk, over two sectors that also start like a header), 100
  // and 200; sectors 40, 64, 65 and 150 are asked about but claimed by nobody.
  auto medium = [] {
    // Twenty 'F' bytes share the first letter of the signature but not the rest, so MatchHeader
    // answers 0.
    std::vector<uint8_t> other(20, 'F');
    return MediumBuilder(256)
        .Place(2, FakeHeader(3, 1500))
        .Place(40, other)
        .Place(62, FakeHeader(4, 2000))
        .Place(64, other)
        .Place(65, other)
        .Place(100, FakeHeader(0, 100))
        .Place(150, other)
        .Place(200, FakeHeader(10, 5000))
        .Bytes();
  };
  // Compares names together with start sectors, so a continued scan must also give each find the
  // same number as the whole scan does.
  auto finds = [](const EngineRun& run) {
    std::vector<std::pair<std::string, uint64_t>> all;
    for (ResultNode* g = run.fileType->m_pFirstChild; g; g = g->m_pNextSibling)
      for (ResultNode* f = g->m_pFirstChild; f; f = f->m_pNextSibling)
        all.emplace_back(Utf16ToUtf8(f->Name()), f->m_nStart);
    return all;
  };
  EngineRun whole(medium());
  whole.Add(std::make_unique<CFakeScanner>());
  whole.Run();
  ASSERT_EQ(finds(whole).size(), 4u);

  for (uint64_t cancelAt : {2u, 40u, 62u, 100u, 150u, 200u}) {
    SCOPED_TRACE(cancelAt);
    EngineRun run(medium());
    auto& s = run.Add(std::make_unique<CFakeScanner>());
    // The continued scan may ask about cancelAt once more. Without this flag it would be cancelled
    // there again and would not reach the end.
    bool once = true;
    s.m_onAsk = [&](uint64_t sector) {
      if (sector == cancelAt && once) run.state.m_nState = kStateCancelRequested;
      if (sector == cancelAt) once = false;
    };
    run.Run();
    const uint64_t next = run.state.m_nProgressDone.load();
    EXPECT_LT(next, 256u);
    run.state.m_nState = kStateScanning;
    // The first run left the state stopped, so it is set back to scanning before this call.
    // Numbering goes on from the files already in the tree; starting at 0 again would repeat names
    // and break the comparison. No observer is needed here.
    RunCarvingScan(*run.drive, run.list, run.state, run.fileType, nullptr, next, NextCarvedFileNumber(*run.fileType));
    EXPECT_EQ(finds(run), finds(whole));
    EXPECT_EQ(run.state.m_nProgressDone.load(), 256u);
  }
}

// 100 sectors make one full chunk and one of 36, hence two progress calls. The header sits in the
// last real sector, 99.
TEST(CarvingEngine, LastPartialChunkAndEmptyDevice) {
  EngineRun run(MediumBuilder(100).Place(99, FakeHeader(0, 10)).Bytes());
  auto& s = run.Add(std::make_unique<CFakeScanner>());
  run.Run();
  EXPECT_EQ(run.state.m_nProgressTotal.load(), 100u);
  EXPECT_EQ(run.progressCalls, 2);
  EXPECT_TRUE(Asked(s, 99));
  EXPECT_FALSE(Asked(s, 100));  // the zero tail is never offered
  EXPECT_EQ(run.Names().size(), 2u);

  EngineRun empty({});
  empty.Add(std::make_unique<CFakeScanner>());
  empty.Run();
  EXPECT_EQ(empty.progressCalls, 0);
}

TEST(CarvingEngine, ScannersThatReadElsewhereDoNotDisturbTheRestOfTheChunk) {
  // A medium larger than the device's read-ahead window, so that the far read moves it.
  EngineRun run(MediumBuilder(8192).Place(10, FakeHeader(0, 100)).Place(20, FakeHeader(0, 100)).Bytes());
  // MeasureFile now reads sectors 4096 and 4097 before it decides. Both headers lie in the first
  // chunk, so the one at 20 is found only if the chunk's bytes and position survive the far reads
  // made for the one at 10.
  run.Add(std::make_unique<CFakeScanner>()).m_bReadFar = true;
  run.Run();
  EXPECT_EQ(run.Names(), (std::vector<std::string>{"fak/", "file0.fak", "file1.fak"}));
  EXPECT_EQ(run.fileType->m_pFirstChild->m_pLastChild->m_nStart, 20u);
}

TEST(CarvingEngine, FindsMoveWithTheirPositionAcrossChunkBoundaries) {
  // The first and last sectors of the first two chunks, then one well inside a later chunk. The
  // find at 63 ends at 66, across a boundary.
  for (uint64_t at : {0u, 63u, 64u, 127u, 1000u}) {
    EngineRun run(MediumBuilder(1200).Place(at, FakeHeader(3, 2048)).Bytes());
    run.Add(std::make_unique<CFakeScanner>());
    run.Run();
    ASSERT_NE(run.fileType->m_pFirstChild, nullptr) << at;
    EXPECT_EQ(run.fileType->m_pFirstChild->m_pFirstChild->m_nStart, at);
  }
}

}  // namespace
}  // namespace kovra::test
