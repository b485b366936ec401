// The deleted scan end to end on volumes made by the real tools: FAT12, FAT16 (below and above 32 MiB) and
// FAT32 from mkfs.fat + mtools at test time, exFAT from the committed exfat-fuse fixture. Every expected
// entry is listed under its path with its size and in-use bit, and every file (deleted ones included,
// whose clusters were not reused) reads back byte-identical through the content dispatch.
#include <gtest/gtest.h>

#include <set>

#include "core/NodeDetails.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/FileSystemContent.h"
#include "filesystems/VolumeDetection.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

using test::ExpectedEntry;

// Keeps the drive beside the tree because the tests read nodes back through it after the scan. The
// tree is declared after the drive and so is destroyed before it. m_pRoot stays null when no
// layout was detected.
struct ScannedVolume {
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  std::unique_ptr<ResultNode> m_pRoot;
  DeletedScanResult m_result;
};

// Detects the layout, sets the file system from it and runs the scan. When detection fails the
// early return leaves a drive with a null tree and a default result, so a caller has to check the
// detected kind or m_pRoot before it dereferences the tree.
ScannedVolume ScanBytes(std::vector<uint8_t> bytes) {
  ScannedVolume v;
  v.m_pDrive = test::MakeMemoryDrive(std::move(bytes));
  if (!DetectVolumeLayout(*v.m_pDrive)) return v;
  // The detected kind is made the drive's file system before the scan, and it stays set for the
  // ReadFileSystemItem calls the tests make later.
  v.m_pDrive->m_nFileSystem = v.m_pDrive->m_nDetectedKind;
  ScanState state;
  state.m_nState = kStateScanning;
  ResultNode* root = nullptr;
  v.m_result = ScanDeletedFiles(*v.m_pDrive, state, nullptr, &root);
  // The scan hands the tree over through a raw out pointer; from here m_pRoot owns it.
  v.m_pRoot.reset(root);
  return v;
}

// Checks the listing against the expected entries and reads every file back.
void CheckVolume(ScannedVolume& v, const std::vector<ExpectedEntry>& expected) {
  // A failed ASSERT returns from CheckVolume only, not from the test that called it, so nothing in
  // a test may rely on CheckVolume having run to its end.
  ASSERT_TRUE(v.m_pRoot);
  EXPECT_EQ(v.m_result.m_nOutcome, DeletedScanOutcome::kCompleted);
  const auto nodes = test::NodesByPath(*v.m_pRoot);
  ASSERT_EQ(v.m_pRoot->m_pFirstChild, nodes.at("Data"));
  EXPECT_FALSE(nodes.count("Data/Lost+Found")) << "nothing lands in Lost+Found on FAT and exFAT: it is not listed";
  // "Data" is a key of the map itself and is not an expected entry. With 10 expected entries the
  // map holds 11 keys and listed is 10. Equal counts, together with the lookup of every expected
  // path below, show that nothing extra was listed.
  size_t listed = 0;
  for (const auto& [path, node] : nodes)
    if (path != "Data") ++listed;
  EXPECT_EQ(listed, expected.size()) << "entries listed besides the expected ones";

  for (const ExpectedEntry& e : expected) {
    SCOPED_TRACE(e.m_strPath);
    const auto it = nodes.find("Data/" + e.m_strPath);
    ASSERT_NE(it, nodes.end()) << "not listed";
    const ResultNode& n = *it->second;
    EXPECT_EQ(n.IsFolder(), e.m_bFolder);
    EXPECT_EQ((n.m_nAttributes & kAttrPresent) != 0, e.m_bLive);
    EXPECT_EQ(n.m_nSize, e.m_nSize);
    // The length counts UTF-16 units of the last path component, not UTF-8 bytes: "dir/é.txt" must
    // give 5, although its file name takes 6 bytes.
    EXPECT_EQ(n.m_nNameLength, Utf8ToUtf16(std::filesystem::path(e.m_strPath).filename().string()).size());
    // No file of these volumes was written over: each is whole, or rebuilt from free clusters.
    const ECondition condition = ConditionOf(n);
    // Rebuilt is accepted for deleted entries alone; a live entry has to be Whole.
    EXPECT_TRUE(condition == ECondition::Whole || (!e.m_bLive && condition == ECondition::Rebuilt))
        << ConditionName(condition);
    // Folders have no content to compare, and the check for non-empty runs below is meant for
    // files.
    if (e.m_bFolder) continue;
    test::MemoryFile out;
    EXPECT_EQ(ReadFileSystemItem(n, *v.m_pDrive, out.m_pFile), 1);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not both byte
    // vectors.
    EXPECT_TRUE(out.Bytes() == test::ContentFor(e.m_nSize, e.m_nSeed)) << "content differs";
    // The data sector shown is where the first byte lies.
    std::vector<ByteRun> runs;
    // Runs are in bytes on the medium and the data sector is in units of 512 bytes, so sector 300
    // has to match offset 153600. Both ASSERTs guard what follows: runs[0] needs a run, and the
    // details pointer may be null.
    FileSystemItemRuns(n, *v.m_pDrive, runs);
    ASSERT_FALSE(runs.empty());
    ASSERT_TRUE(FindNodeDetails(n));
    EXPECT_EQ(FindNodeDetails(n)->m_nDataSector * 512, runs[0].m_nMediumOffset);
  }
}

// Whether `bytes` are those of IMG_nnnn_holiday.jpg (number `i`) of the deleted-folder volumes.
bool IsPhotoContent(const std::vector<uint8_t>& bytes, unsigned i) {
  // Photo i has 1000 + i bytes and byte k is (i + k) % 251. Photo 7 is 1007 bytes long, starts 7,
  // 8, 9 and reaches 0 again at byte 244. As 512 is no multiple of 251, a sector put in the wrong
  // place shifts the values by 10 and is noticed.
  if (bytes.size() != 1000u + i) return false;
  for (size_t k = 0; k < bytes.size(); ++k)
    if (bytes[k] != (i + k) % 251) return false;
  return true;
}

// One kind of FAT volume with what detection must report for it. The entry width is a field of its
// own because FAT12 and FAT16 share file system 1 and only the width tells them apart.
struct FatCase {
  const char* m_pszKind;
  uint8_t m_nFileSystem;
  uint8_t m_nEntryBits;
};

class FatVolumeTest : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatVolumeTest, ListsEveryEntryAndReadsEveryFileBack) {
  const FatCase& c = GetParam();
  test::TempDir dir;
  // The helper leaves volume.img and expected.tsv in the temporary directory. Its result 77 stands
  // for missing tools and skips the test, while any other non-zero result fails it.
  const int rc = test::MakeFatVolume(c.m_pszKind, dir.m_path);
  if (rc == 77) GTEST_SKIP() << "dosfstools, mtools or python3 missing; skipping";
  ASSERT_EQ(rc, 0);
  ScannedVolume v = ScanBytes(test::ReadWholeFile(dir.m_path / "volume.img"));
  // Asserted before CheckVolume, so an undetected volume ends the test here with the wrong kind
  // shown.
  ASSERT_EQ(v.m_pDrive->m_nDetectedKind, c.m_nFileSystem);
  EXPECT_EQ(v.m_pDrive->m_nFatEntryBits, c.m_nEntryBits);
  CheckVolume(v, test::ReadExpected(dir.m_path / "expected.tsv"));
}

// The kind string goes to the volume maker and also becomes the suffix of the test name, so each
// has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, FatVolumeTest,
                         ::testing::Values(FatCase{"fat12", 1, 12}, FatCase{"fat16small", 1, 16},
                                           FatCase{"fat16", 1, 16}, FatCase{"fat32", 2, 32}),
                         [](const auto& info) { return std::string(info.param.m_pszKind); });

class DeletedFolderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DeletedFolderTest, DeletedFolderWithAClearedChainGivesBackEveryEntry) {
  // 500 photos in a folder of 94 clusters, deleted with mdeltree; where its clusters lie is the parameter.
  test::TempDir dir;
  // The quotes keep paths with spaces in one piece. The script's output is discarded, so its exit
  // status is all that comes back.
  const std::string cmd = "bash '" + (test::kFsFixtureDir / "fat" / "make-deleted-folder-volume.sh").string() +
                          "' '" + dir.m_path.string() + "' " + GetParam() + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, and WEXITSTATUS has a meaning only after a normal exit. A
  // shell ended by a signal becomes -1, which is neither 77 nor 0 and so fails the test instead of
  // skipping it.
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (rc == 77) GTEST_SKIP() << "dosfstools, mtools or python3 missing; skipping";
  ASSERT_EQ(rc, 0);
  ScannedVolume v = ScanBytes(test::ReadWholeFile(dir.m_path / "volume.img"));
  const auto nodes = test::NodesByPath(*v.m_pRoot);
  ASSERT_TRUE(nodes.count("Data/XCIM"));
  const ResultNode* folder = nodes.at("Data/XCIM");
  std::set<std::string> names;
  for (const ResultNode* c = folder->m_pFirstChild; c; c = c->m_pNextSibling) {
    const std::string name = Utf16ToUtf8(c->Name());
    ASSERT_EQ(name.size(), 20u) << name;  // IMG_nnnn_holiday.jpg: nothing read from the data after it
    // The length check above makes substr(4, 4) valid: "IMG_" takes 4 characters, the number 4 and
    // "_holiday.jpg" 12, together 20. IMG_0042_holiday.jpg gives 42 and has to be 1042 bytes long.
    const unsigned i = unsigned(std::stoul(name.substr(4, 4)));
    EXPECT_EQ(c->m_nSize, 1000u + i) << name;
    EXPECT_EQ(c->m_nAttributes & kAttrPresent, 0) << name;
    names.insert(name);
    test::MemoryFile out;
    EXPECT_EQ(ReadFileSystemItem(*c, *v.m_pDrive, out.m_pFile), 1) << name;
    EXPECT_TRUE(IsPhotoContent(out.Bytes(), i)) << name;
  }
  // The set counts a repeated name once, so 500 means 500 different photos and not 500 nodes.
  EXPECT_EQ(names.size(), 500u);
  EXPECT_TRUE(nodes.count("Data/kept.jpg"));
  EXPECT_FALSE(nodes.count("Data/Lost+Found")) << "every cluster found belongs to the folder";
}

// Each value is passed to the script as its last argument and has to be a layout name it accepts.
INSTANTIATE_TEST_SUITE_P(Layouts, DeletedFolderTest, ::testing::Values("contiguous", "grown", "after"));

TEST(ExFatVolumeTest, ListsEveryEntryAndReadsEveryFileBack) {
  std::vector<uint8_t> bytes = test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-volume.img.gz");
  ASSERT_FALSE(bytes.empty());
  ScannedVolume v = ScanBytes(std::move(bytes));
  ASSERT_EQ(v.m_pDrive->m_nDetectedKind, 4);
  CheckVolume(v, test::ReadExpected(test::kFsFixtureDir / "exfat" / "exfat-volume.tsv"));
}

TEST(ExFatVolumeTest, DeletedFolderThatGrewBetweenItsFilesGivesBackEveryEntry) {
  // 300 photos written one by one through exfat-fuse, then rm -r: the chain is cleared, the size cut.
  std::vector<uint8_t> bytes = test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-deleted-folder.img.gz");
  ASSERT_FALSE(bytes.empty());
  ScannedVolume v = ScanBytes(std::move(bytes));
  const auto nodes = test::NodesByPath(*v.m_pRoot);
  ASSERT_TRUE(nodes.count("Data/DCIM"));
  std::set<std::string> names;
  for (const ResultNode* c = nodes.at("Data/DCIM")->m_pFirstChild; c; c = c->m_pNextSibling) {
    const std::string name = Utf16ToUtf8(c->Name());
    ASSERT_EQ(name.size(), 20u) << name;
    const unsigned i = unsigned(std::stoul(name.substr(4, 4)));
    names.insert(name);
    test::MemoryFile out;
    EXPECT_EQ(ReadFileSystemItem(*c, *v.m_pDrive, out.m_pFile), 1) << name;
    // IsPhotoContent compares the length as well, so a photo that was cut short fails here too.
    EXPECT_TRUE(IsPhotoContent(out.Bytes(), i)) << name;
  }
  EXPECT_EQ(names.size(), 300u);
  EXPECT_TRUE(nodes.count("Data/keep.jpg"));
}

TEST(DeletedScanTest, CancelledAtOnceStillGivesRootAndData) {
  std::vector<uint8_t> bytes = test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-volume.img.gz");
  ASSERT_FALSE(bytes.empty());
  auto drive = test::MakeMemoryDrive(std::move(bytes));
  ASSERT_TRUE(DetectVolumeLayout(*drive));
  drive->m_nFileSystem = drive->m_nDetectedKind;
  ScanState state;
  // The cancel request is in place before the scan starts. The scan has to answer it by moving the
  // state to kStateStopped and still hand over a tree.
  state.m_nState = kStateCancelRequested;
  ResultNode* root = nullptr;
  const DeletedScanResult r = ScanDeletedFiles(*drive, state, nullptr, &root);
  // Takes ownership before the first ASSERT, since a failed ASSERT returns from the test and would
  // leak the tree.
  std::unique_ptr<ResultNode> owner(root);
  EXPECT_EQ(r.m_nOutcome, DeletedScanOutcome::kCancelled);
  EXPECT_EQ(r.m_nState, kStateStopped);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name(), u"Root");
  const auto nodes = test::NodesByPath(*root);
  EXPECT_EQ(nodes.at("Data")->m_nNameLength, 4);
  EXPECT_FALSE(nodes.count("Data/Lost+Found")) << "an empty Lost+Found is no folder of the volume";
}

TEST(DeletedScanTest, UnknownKindBuildsTheEmptyTreeAndSaysSo) {
  // 64 KiB of zeros hold no layout, so m_nFileSystem is left as the drive was made, and the scan
  // has to report the unknown kind by its outcome and not by a null root.
  auto drive = test::MakeMemoryDrive(std::vector<uint8_t>(64 * 1024, 0));
  EXPECT_EQ(DetectVolumeLayout(*drive), 0);
  ScanState state;
  ResultNode* root = nullptr;
  const DeletedScanResult r = ScanDeletedFiles(*drive, state, nullptr, &root);
  std::unique_ptr<ResultNode> owner(root);
  EXPECT_EQ(r.m_nOutcome, DeletedScanOutcome::kUnknownKind);
  ASSERT_TRUE(root);
  EXPECT_EQ(test::NodesByPath(*root).size(), 1u);  // Data
}

// The real images of the shared corpus, used in place: the entries their makers describe are listed.
struct CorpusCase {
  const char* m_pszFile;
  uint8_t m_nKind;
  std::vector<std::pair<std::string, bool>> m_entries;  // path below Data, live
  std::vector<std::string> m_absent;  // empty files: no first cluster, never listed
};

class CorpusVolumeTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusVolumeTest, ListsTheDescribedEntries) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const CorpusCase& c = GetParam();
  const std::filesystem::path file = corpus / "fs" / c.m_pszFile;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " not in the corpus; skipping";
  // extension() gives the last suffix only: "x.img.gz" yields ".gz" and is unpacked, "x.img" is
  // read as it is.
  std::vector<uint8_t> bytes = file.extension() == ".gz" ? test::ReadGzip(file) : test::ReadWholeFile(file);
  ASSERT_FALSE(bytes.empty());
  ScannedVolume v = ScanBytes(std::move(bytes));
  ASSERT_EQ(v.m_pDrive->m_nDetectedKind, c.m_nKind);
  ASSERT_TRUE(v.m_pRoot);
  const auto nodes = test::NodesByPath(*v.m_pRoot);
  for (const auto& [path, live] : c.m_entries) {
    SCOPED_TRACE(path);
    const auto it = nodes.find("Data/" + path);
    ASSERT_NE(it, nodes.end()) << "not listed";
    EXPECT_EQ((it->second->m_nAttributes & kAttrPresent) != 0, live);
  }
  for (const std::string& path : c.m_absent) EXPECT_FALSE(nodes.count("Data/" + path)) << path;
}

// Kind 1 covers FAT12 and FAT16, 2 is FAT32 and 4 is exFAT. A case that gives no third list has an
// empty m_absent.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusVolumeTest,
    ::testing::Values(
        CorpusCase{"fat12-lde-vfat.img", 1,
                   {{"INSTALL", true}, {"dir-files/testd", true}, {"dir2.empty", true}, {"dir3.100entries", true}},
                   {"dir3.100entries/100", "dir-files/zerochars"}},
        CorpusCase{"fat12-rustfatfs.img", 1,
                   {{"long.txt", true}, {"very/long/path/test.txt", true},
                    {"very-long-dir-name/very-long-file-name.txt", true}}},
        CorpusCase{"fat16-rustfatfs.img", 1, {{"long.txt", true}, {"very/long/path/test.txt", true}}},
        CorpusCase{"fat32-fatcat-deleted.img.gz", 2, {{"deleted", false}, {"deleted/file.txt", false}}},
        CorpusCase{"fat32-fatcat-hello-world.img.gz", 2, {{"hello.txt", true}, {"files/other_file.txt", true}}},
        CorpusCase{"exfat-rawtools.img.gz", 4,
                   {{"0_SIMPLE/FILE.TXT", true}, {"0_SIMPLE/DIR", true}, {"1_FILENAME", true}, {"2_DELETED", true},
                    {"3_NOFATCHAIN/FILE4.TXT", true}, {"4_FATCHAIN/FILE2.TXT", true},
                    {"4_FATCHAIN/FILE3.TXT", true}},
                   {"1_FILENAME/あいうえお", "2_DELETED/FILE5.TXT", "2_DELETED/FILE6.TXT"}}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "fat12-lde-vfat.img" becomes
      // "fat12_lde_vfat_img". The cast matters because isalnum is undefined for negative char
      // values.
      std::string n = info.param.m_pszFile;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace kovra
