// What the deleted scan knows of each entry beyond its record: the full times of FAT and exFAT entries,
// and the condition of a deleted file's data where newer files were written around or over it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/NodeDetails.h"
#include "core/bytes/Endian.h"
#include "core/bytes/FileTime.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/FileSystemContent.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatEntries.h"
#include "filesystems/fat/FatDirectory.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

// The drive of a volume's bytes and the deleted scan's result tree.
struct Scanned {
  // Needed after the scan as well, since file contents are read from it through the nodes.
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  std::unique_ptr<ResultNode> m_pRoot;
};
// Runs detection and the scan on a volume held in memory. The detected kind has to be copied to
// `m_nFileSystem` before scanning, because that field selects the reader. The raw root pointer is
// taken over by the result, which frees the tree.
Scanned Scan(std::vector<uint8_t> bytes) {
  Scanned s;
  s.m_pDrive = test::MakeMemoryDrive(std::move(bytes));
  EXPECT_TRUE(DetectVolumeLayout(*s.m_pDrive));
  s.m_pDrive->m_nFileSystem = s.m_pDrive->m_nDetectedKind;
  ScanState state;
  ResultNode* root = nullptr;
  ScanDeletedFiles(*s.m_pDrive, state, nullptr, &root);
  s.m_pRoot.reset(root);
  return s;
}

// The last field of the civil time counts 100 ns ticks, and a hundredth of a second is 100000 of
// them; 99 hundredths give 9900000.
uint64_t At(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, unsigned hundredths = 0) {
  return FileTimeFromCivil({y, mo, d, h, mi, s, hundredths * 100000});
}

// Packs the year since 1980, the month and the day into 7, 4 and 5 bits: 2020-01-01 is 40 << 9 | 1
// << 5 | 1 = 0x5021. Nothing is checked, so the tests can also build dates that do not exist, such
// as month 13.
uint16_t DosDate(int y, unsigned mo, unsigned d) { return uint16_t((y - 1980) << 9 | mo << 5 | d); }
// Seconds are stored in steps of two, so 58 becomes 29 and an odd second loses one. The 10 ms
// field of an entry supplies what is missing.
uint16_t DosTime(unsigned h, unsigned mi, unsigned s) { return uint16_t(h << 11 | mi << 5 | s / 2); }

TEST(FileTimes, FatEntryStamps) {
  struct Case {
    const char* m_pszWhat;
    uint16_t m_nCreateDate, m_nCreateTime;
    uint8_t m_nCreateTenMs;
    uint16_t m_nModifyDate, m_nModifyTime, m_nAccessDate;
    uint64_t m_nCreated, m_nModified, m_nAccessed;
  };
  // An expected 0 means the stamp is unknown. Each stamp is judged by itself: in the row of dates
  // that do not exist, 29 February 2023 and month 13 give 0, while the access date of 29 February
  // 2024 is kept. In the 10 ms row, 199 units are 1.99 s, so 07:08:58 becomes 07:08:59.99; 200
  // would exceed the two-second step and makes the creation time unknown.
  const Case cases[] = {
      {"every stamp its own", DosDate(2026, 12, 18), DosTime(13, 14, 16), 0, DosDate(2020, 1, 1), DosTime(10, 0, 2),
       DosDate(2021, 2, 2), At(2026, 12, 18, 13, 14, 16), At(2020, 1, 1, 10, 0, 2), At(2021, 2, 2, 0, 0, 0)},
      {"10 ms units add a second and hundredths", DosDate(2024, 5, 6), DosTime(7, 8, 58), 199, DosDate(2024, 5, 6),
       DosTime(7, 9, 0), 0, At(2024, 5, 6, 7, 8, 59, 99), At(2024, 5, 6, 7, 9, 0), 0},
      {"last day of the range", DosDate(2107, 12, 31), DosTime(23, 59, 58), 0, DosDate(1980, 1, 1), 0, 0,
       At(2107, 12, 31, 23, 59, 58), At(1980, 1, 1, 0, 0, 0), 0},
      {"dates that do not exist are unknown", DosDate(2023, 2, 29), 0, 0, uint16_t(DosDate(2023, 13, 1)), 0,
       DosDate(2024, 2, 29), 0, 0, At(2024, 2, 29, 0, 0, 0)},
      {"hour 24 and 10 ms beyond 199 are unknown", DosDate(2024, 1, 1), uint16_t(24 << 11), 0, DosDate(2024, 1, 1),
       0, 0, 0, At(2024, 1, 1, 0, 0, 0), 0},
      {"10 ms beyond 199", DosDate(2024, 1, 1), 0, 200, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszWhat);
    uint8_t e[32] = {};
    std::memcpy(e, "FILE    TXT", 11);
    e[0x0D] = c.m_nCreateTenMs;
    StoreLE16(e + 0x0E, c.m_nCreateTime);
    StoreLE16(e + 0x10, c.m_nCreateDate);
    StoreLE16(e + 0x12, c.m_nAccessDate);
    StoreLE16(e + 0x16, c.m_nModifyTime);
    StoreLE16(e + 0x18, c.m_nModifyDate);
    const NodeTimes t = FatEntryTimes(e);
    // The text form is compared first so that a mismatch shows up as a readable date beside the
    // raw number.
    EXPECT_EQ(FileTimeText(t.m_nCreated), FileTimeText(c.m_nCreated));
    EXPECT_EQ(t.m_nCreated, c.m_nCreated);
    EXPECT_EQ(t.m_nModified, c.m_nModified);
    EXPECT_EQ(t.m_nAccessed, c.m_nAccessed);
    // FAT entries store no time zone, so their times count as wall-clock times in every case.
    EXPECT_TRUE(t.m_bLocal);
  }
}

TEST(FileTimes, ExFatEntryStamps) {
  // exFAT keeps each stamp in 32 bits, with the date in the upper half and the time in the lower,
  // in the same packing as FAT.
  const uint32_t create = uint32_t(DosDate(2026, 12, 18)) << 16 | DosTime(6, 18, 6);
  const uint32_t modify = uint32_t(DosDate(2020, 1, 1)) << 16 | DosTime(10, 0, 0);
  const uint32_t access = uint32_t(DosDate(2021, 2, 2)) << 16 | DosTime(11, 0, 0);
  struct Case {
    const char* m_pszWhat;
    uint8_t m_nCreateTenMs, m_nModifyTenMs;
    uint8_t m_nCreateOffset, m_nModifyOffset, m_nAccessOffset;
    uint64_t m_nCreated, m_nModified, m_nAccessed;
    bool m_bLocal;
  };
  // Bit 0x80 of an offset byte marks it as valid, and the low seven bits are a signed count of
  // 15-minute steps that is subtracted to reach UTC. 0x84 is +4 steps, one hour: 06:18:06 becomes
  // 05:18:06, and 150 units of 10 ms make it 05:18:07.50. 0x6A is 106 - 128 = -22 steps, or -5:30,
  // which moves 06:18:06 to 11:48:06. In the last row 0x04 lacks the valid bit, so the other two
  // stamps stay unshifted too and all three share one meaning.
  const Case cases[] = {
      {"UTC offsets of 0", 0, 0, 0x80, 0x80, 0x80, At(2026, 12, 18, 6, 18, 6), At(2020, 1, 1, 10, 0, 0),
       At(2021, 2, 2, 11, 0, 0), false},
      {"UTC+1 (four 15-minute steps) and 10 ms units", 150, 1, 0x84, 0x84, 0x84, At(2026, 12, 18, 5, 18, 7, 50),
       At(2020, 1, 1, 9, 0, 0, 1), At(2021, 2, 2, 10, 0, 0), false},
      {"UTC-5:30 (-22 steps) crosses midnight back", 0, 0, 0x80 | 0x6A, 0x80 | 0x6A, 0x80 | 0x6A,
       At(2026, 12, 18, 11, 48, 6), At(2020, 1, 1, 15, 30, 0), At(2021, 2, 2, 16, 30, 0), false},
      {"no valid offset: wall-clock time", 0, 0, 0x00, 0x00, 0x00, At(2026, 12, 18, 6, 18, 6),
       At(2020, 1, 1, 10, 0, 0), At(2021, 2, 2, 11, 0, 0), true},
      {"one stamp without offset: all wall-clock", 0, 0, 0x84, 0x04, 0x84, At(2026, 12, 18, 6, 18, 6),
       At(2020, 1, 1, 10, 0, 0), At(2021, 2, 2, 11, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszWhat);
    // 0x85 is the type of an exFAT file entry and 2 the number of entries that follow it in its
    // set.
    uint8_t e[32] = {0x85, 2};
    StoreLE32(e + 0x08, create);
    StoreLE32(e + 0x0C, modify);
    StoreLE32(e + 0x10, access);
    e[0x14] = c.m_nCreateTenMs;
    e[0x15] = c.m_nModifyTenMs;
    e[0x16] = c.m_nCreateOffset;
    e[0x17] = c.m_nModifyOffset;
    e[0x18] = c.m_nAccessOffset;
    const NodeTimes t = ExFatEntryTimes(e);
    EXPECT_EQ(FileTimeIso(t.m_nCreated, true), FileTimeIso(c.m_nCreated, true));
    EXPECT_EQ(t.m_nCreated, c.m_nCreated);
    EXPECT_EQ(t.m_nModified, c.m_nModified);
    EXPECT_EQ(t.m_nAccessed, c.m_nAccessed);
    EXPECT_EQ(t.m_bLocal, c.m_bLocal);
  }
}

TEST(FileTimes, ExFatVolumeFromTheToolsKeepsEachStampApart) {
  // a.txt: created 2026-12-18, modified 2020-01-01 10:00, accessed 2021-02-02 11:00, all UTC.
  KOVRA_REQUIRE_CORPUS(corpus);
  const std::filesystem::path image = corpus.parent_path() / "repro" / "exfat-dates.img.gz";
  if (!std::filesystem::exists(image)) GTEST_SKIP() << image << " not found; skipping";
  const Scanned scanned = Scan(test::ReadGzip(image));
  const ResultNode* file = test::NodesByPath(*scanned.m_pRoot).at("Data/a.txt");
  // Checked before the next line dereferences the result.
  ASSERT_TRUE(FindNodeDetails(*file));
  const NodeTimes& t = FindNodeDetails(*file)->m_times;
  // The second argument selects UTC output, so the trailing Z also proves that the stamps were
  // read with valid offsets.
  EXPECT_EQ(FileTimeIso(t.m_nModified, !t.m_bLocal), "2020-01-01T10:00:00Z");
  EXPECT_EQ(FileTimeIso(t.m_nAccessed, !t.m_bLocal), "2021-02-02T11:00:00Z");
  // The first ten characters are the date; the time of day is left out of the comparison.
  EXPECT_EQ(FileTimeIso(t.m_nCreated, !t.m_bLocal).substr(0, 10), "2026-12-18");
  // The stored record keeps what it always kept.
  EXPECT_EQ(file->m_nCreatedDate, DosDate(2020, 1, 1));
  // The record's two dates are shifted against their names: `m_nCreatedDate` holds the day of
  // modification and this field the day of access. The real creation date is found in the node
  // details alone.
  EXPECT_EQ(file->m_nModifiedDate, DosDate(2021, 2, 2));
}

// Has a script build a FAT volume on which newer files were written among deleted ones, then scans
// it once for each test.
class OverwrittenFatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cmd = "bash '" + (test::kFsFixtureDir / "fat" / "make-overwritten-volume.sh").string() +
                            "' '" + m_dir.m_path.string() + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // A shell that did not exit normally yields -1, which fails the assertion below instead of
    // passing for a skip.
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rc == 77) GTEST_SKIP() << "dosfstools, mtools or python3 missing; skipping";
    ASSERT_EQ(rc, 0);
    Scanned scanned = Scan(test::ReadWholeFile(m_dir.m_path / "volume.img"));
    m_pDrive = std::move(scanned.m_pDrive);
    m_pRoot = std::move(scanned.m_pRoot);
    // The map points into the tree owned by `m_pRoot`. Moving the `unique_ptr` above leaves the
    // nodes where they are, but the tree must live as long as the map is used.
    m_nodes = test::NodesByPath(*m_pRoot);
  }
  // `at` throws for an unknown path, so a missing file fails the test rather than yielding a null
  // node.
  const ResultNode& Node(const std::string& path) { return *m_nodes.at(path); }
  // The status is handed out separately because a failed read can still have written bytes.
  std::vector<uint8_t> Read(const ResultNode& node, int* ok = nullptr) {
    test::MemoryFile out;
    const int r = ReadFileSystemItem(node, *m_pDrive, out.m_pFile);
    if (ok) *ok = r;
    return out.Bytes();
  }

  test::TempDir m_dir;
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  std::unique_ptr<ResultNode> m_pRoot;
  std::map<std::string, const ResultNode*> m_nodes;
};

TEST_F(OverwrittenFatTest, DeletedFileAroundALiveOneIsReadFromTheFreeClusters) {
  // The X replaces the first letter, which was lost on deletion.
  const ResultNode& frag = Node("Data/old/a/Xrag.bin");
  EXPECT_EQ(ConditionOf(frag), ECondition::Rebuilt);
  int ok = 0;
  EXPECT_TRUE(Read(frag, &ok) == test::ContentFor(30000, 4)) << "live.bin's clusters were passed over";
  EXPECT_EQ(ok, 1);
  for (const char* live : {"Data/head.bin", "Data/live.bin", "Data/new/newer.bin", "Data/new/over.bin"}) {
    SCOPED_TRACE(live);
    EXPECT_EQ(ConditionOf(Node(live)), ECondition::Whole);
  }
}

TEST_F(OverwrittenFatTest, DeletedFilesWhoseClustersNewerFilesTookAreMarked) {
  EXPECT_EQ(ConditionOf(Node("Data/old/b/Xart.bin")), ECondition::PartlyOverwritten);
  EXPECT_EQ(ConditionOf(Node("Data/old/c/Xone.bin")), ECondition::Overwritten);
  // Their data sector is still where their data began.
  ASSERT_TRUE(FindNodeDetails(Node("Data/old/c/Xone.bin")));
  // Equal sectors show that over.bin starts exactly where the deleted file did, and that being
  // overwritten does not erase the recorded position.
  EXPECT_EQ(FindNodeDetails(Node("Data/old/c/Xone.bin"))->m_nDataSector,
            FindNodeDetails(Node("Data/new/over.bin"))->m_nDataSector);
}

TEST(OverwrittenNtfsTest, PhotosAFileWrittenAfterTheirDeletionTookAreMarked) {
  std::vector<uint8_t> bytes = test::ReadGzip(test::kFsFixtureDir / "ntfs" / "ntfs-overwritten.img.gz");
  ASSERT_FALSE(bytes.empty());
  const Scanned scanned = Scan(std::move(bytes));
  NIMB_CDiskDrive* drive = scanned.m_pDrive.get();
  const auto nodes = test::NodesByPath(*scanned.m_pRoot);
  EXPECT_EQ(ConditionOf(*nodes.at("Data/Photos/a.jpg")), ECondition::Overwritten);
  EXPECT_EQ(ConditionOf(*nodes.at("Data/Photos/b.jpg")), ECondition::Overwritten);
  EXPECT_EQ(ConditionOf(*nodes.at("Data/Photos/keep.jpg")), ECondition::Whole);
  EXPECT_EQ(ConditionOf(*nodes.at("Data/new.bin")), ECondition::Whole);
  // Deleted after new.bin was written: its clusters are free, and it reads back whole.
  const ResultNode& c = *nodes.at("Data/Photos/c.jpg");
  EXPECT_EQ(ConditionOf(c), ECondition::Whole);
  test::MemoryFile out;
  EXPECT_EQ(ReadFileSystemItem(c, *drive, out.m_pFile), 1);
  EXPECT_TRUE(out.Bytes() == test::ContentFor(30000, 3));
  // The data sector is the first run's, not the record's.
  std::vector<ByteRun> runs;
  // The runs give the byte position of the data on the medium independently of the details, so the
  // sector can be checked against them.
  ASSERT_EQ(FileSystemItemRuns(c, *drive, runs), 1);
  ASSERT_TRUE(FindNodeDetails(c));
  EXPECT_EQ(FindNodeDetails(c)->m_nDataSector * 512, runs.at(0).m_nMediumOffset);
  // `m_nStart` is the place of the file's record, so mixing up the two would show here.
  EXPECT_NE(FindNodeDetails(c)->m_nDataSector, c.m_nStart);
}

}  // namespace
}  // namespace kovra
