// The NTFS reader on a volume made by mkntfs and filled through ntfs-3g (tests/fixtures/ntfs): the walk
// lists every live and deleted entry of the manifest in its folder, and every file reads back
// byte-identical (resident, plain, sparse, compressed, fragmented with an attribute list, hard links).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/bytes/Utf16.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsRecord.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "tests/filesystems/FsTestSupport.h"
#include "tests/filesystems/NtfsTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace kovra {
namespace {

const std::filesystem::path kFixtureDir = std::filesystem::path(KOVRA_SOURCE_DIR) / "tests" / "fixtures" / "ntfs";

struct ManifestEntry {
  bool m_bLive;
  uint64_t m_nSize;
  std::string m_strSha256;
  std::string m_strPath;
};

std::vector<ManifestEntry> ReadManifest() {
  std::vector<ManifestEntry> out;
  std::ifstream in(kFixtureDir / "ntfs-tools.manifest");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestEntry e;
    std::string state, size;
    std::getline(fields, state, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, e.m_strSha256, '\t');
    std::getline(fields, e.m_strPath);
    e.m_bLive = state == "live";
    e.m_nSize = std::stoull(size);
    out.push_back(e);
  }
  return out;
}

// The fixture volume in memory, detected and with its $MFT runs loaded.
std::unique_ptr<NIMB_CDiskDrive> OpenFixture(std::vector<uint8_t>* bytesOut = nullptr) {
  std::vector<uint8_t> bytes = test::ReadGzip(kFixtureDir / "ntfs-tools.img.gz");
  if (bytes.empty()) return nullptr;
  if (bytesOut) *bytesOut = bytes;
  auto drive = test::MakeMemoryDrive(std::move(bytes));
  if (!DetectVolumeLayout(*drive) || drive->m_nDetectedKind != kFsKindNtfs) return nullptr;
  drive->m_nFileSystem = kFsKindNtfs;
  return drive;
}

TEST(NtfsVolume, ListsLiveAndDeletedEntriesAndReadsThemBackByteIdentical) {
  auto drive = OpenFixture();
  ASSERT_NE(drive, nullptr) << "fixture volume missing or not detected";
  ScanState state;
  state.m_nState = kStateScanning;
  ASSERT_EQ(LoadMftRuns(*drive, &state), 1);
  EXPECT_GT(state.m_nProgressTotal.load(), 500u);

  CFoundEntryTree tree(5);
  uint64_t skipped = 0;
  EXPECT_EQ(WalkMft(*drive, tree, state, nullptr, &skipped), kStateScanning);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(state.m_nProgressDone.load(), state.m_nProgressTotal.load());
  tree.MoveOrphansToLostFound();

  std::map<std::string, const FsNode*> nodes;
  test::CollectFsPaths(tree.DataRoot(), "", nodes);
  // Metadata files and the root never appear; $Extend (a system folder not in the list) does.
  EXPECT_EQ(nodes.count("$MFT"), 0u);
  EXPECT_EQ(nodes.count("."), 0u);
  EXPECT_EQ(nodes.count("$Extend"), 1u);
  ASSERT_EQ(nodes.count("Trash folder"), 1u);
  EXPECT_FALSE(nodes["Trash folder"]->InUse());
  EXPECT_TRUE(nodes["Trash folder"]->IsFolder());
  EXPECT_TRUE(nodes["Photos/2023/Summer holiday"]->InUse());

  int linkNames = 0;
  for (const ManifestEntry& e : ReadManifest()) {
    SCOPED_TRACE(e.m_strPath);
    const bool isLink = e.m_strPath.rfind("Links/", 0) == 0;
    auto it = nodes.find(e.m_strPath);
    if (isLink) {
      // One file with 25 names: it is listed once, under one of them.
      if (it == nodes.end()) continue;
      ++linkNames;
    }
    ASSERT_NE(it, nodes.end());
    const FsNode& node = *it->second;
    EXPECT_EQ(node.InUse(), e.m_bLive);
    EXPECT_FALSE(node.IsFolder());
    EXPECT_EQ(node.m_nSize, e.m_nSize);
    EXPECT_EQ(node.m_nNameLength, node.Name().size());
    int result = 0;
    const std::vector<uint8_t> bytes = test::ReadNtfsBytes(*drive, node, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bytes.size(), e.m_nSize);
    EXPECT_EQ(test::Sha256Hex(bytes), e.m_strSha256);
  }
  EXPECT_EQ(linkNames, 1);
}

TEST(NtfsVolume, DamagedMftRecordZeroIsReadThroughTheMirror) {
  std::vector<uint8_t> bytes;
  auto drive = OpenFixture(&bytes);
  ASSERT_NE(drive, nullptr);
  const uint64_t mft = drive->m_nMftCluster * drive->m_nBytesPerCluster;
  bytes[mft + 510] ^= 0xFF;  // a torn write in record 0
  auto damaged = test::MakeMemoryDrive(std::move(bytes));
  ASSERT_EQ(DetectVolumeLayout(*damaged), 1);
  ASSERT_EQ(LoadMftRuns(*drive, nullptr), 1);
  ASSERT_EQ(LoadMftRuns(*damaged, nullptr), 1);
  ASSERT_EQ(damaged->m_MftRuns.size(), drive->m_MftRuns.size());
  for (size_t i = 0; i < drive->m_MftRuns.size(); ++i) {
    EXPECT_EQ(damaged->m_MftRuns[i].m_nLcn, drive->m_MftRuns[i].m_nLcn);
    EXPECT_EQ(damaged->m_MftRuns[i].m_nLength, drive->m_MftRuns[i].m_nLength);
  }
}

TEST(NtfsVolume, CorruptRecordsAreSkippedAndCounted) {
  std::vector<uint8_t> bytes;
  auto drive = OpenFixture(&bytes);
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(LoadMftRuns(*drive, nullptr), 1);
  uint64_t sector = 0;
  ASSERT_TRUE(RecordToSector(*drive, 64, sector));  // resident.txt, the first user file
  const uint64_t record = sector * 512;
  StoreLE32(&bytes[record + LoadLE16(&bytes[record + 0x14]) + 4], 0);  // first attribute of length 0
  auto damaged = test::MakeMemoryDrive(std::move(bytes));
  ASSERT_EQ(DetectVolumeLayout(*damaged), 1);
  ASSERT_EQ(LoadMftRuns(*damaged, nullptr), 1);
  ScanState state;
  CFoundEntryTree tree(5);
  uint64_t skipped = 0;
  WalkMft(*damaged, tree, state, nullptr, &skipped);
  EXPECT_EQ(skipped, 1u);
  std::map<std::string, const FsNode*> nodes;
  test::CollectFsPaths(tree.DataRoot(), "", nodes);
  EXPECT_EQ(nodes.count("resident.txt"), 0u);
  EXPECT_EQ(nodes.count("Documents/sparse.bin"), 1u);

  // Reading the damaged record back fails instead of writing something.
  FsNode node;
  node.m_nRecordSector = sector;
  node.m_nSize = 47;
  int result = 1;
  EXPECT_TRUE(test::ReadNtfsBytes(*damaged, node, &result).empty());
  EXPECT_EQ(result, 0);
}

// A folder record whose own number disagrees with its place in the $MFT (0, the number of Lost+Found; 5,
// the root's; another folder's) is filed by its place: the tree keeps its shape, Data and Lost+Found
// keep theirs, and every node stays in the tree.
TEST(NtfsVolume, AFolderRecordIsFiledByItsPlaceNotTheNumberItStates) {
  std::vector<uint8_t> bytes;
  auto drive = OpenFixture(&bytes);
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(LoadMftRuns(*drive, nullptr), 1);
  std::map<std::string, const FsNode*> sound;
  CFoundEntryTree soundTree(5);
  ScanState soundState;
  WalkMft(*drive, soundTree, soundState, nullptr);
  soundTree.MoveOrphansToLostFound();
  test::CollectFsPaths(soundTree.DataRoot(), "", sound);
  ASSERT_EQ(sound.count("Photos"), 1u);
  ASSERT_EQ(sound.count("Documents"), 1u);
  uint64_t sector = 0;
  ASSERT_TRUE(RecordToSector(*drive, sound["Photos"]->m_nId, sector));

  for (const uint32_t stated : {kFsLostFoundId, uint32_t(5), sound["Documents"]->m_nId}) {
    SCOPED_TRACE("record number stated as " + std::to_string(stated));
    std::vector<uint8_t> damaged = bytes;
    StoreLE32(&damaged[sector * 512 + 0x2C], stated);
    auto volume = test::MakeMemoryDrive(std::move(damaged));
    ASSERT_EQ(DetectVolumeLayout(*volume), 1);
    ASSERT_EQ(LoadMftRuns(*volume, nullptr), 1);
    CFoundEntryTree tree(5);
    ScanState state;
    WalkMft(*volume, tree, state, nullptr);
    tree.MoveOrphansToLostFound();
    EXPECT_EQ(tree.DataRoot()->Name(), u"Data");
    EXPECT_EQ(tree.LostFound()->Name(), u"Lost+Found");
    EXPECT_EQ(tree.LostFound()->m_pParent, tree.DataRoot());
    EXPECT_EQ(tree.LostFound()->m_nId, kFsLostFoundId);
    std::map<std::string, const FsNode*> nodes;
    test::CollectFsPaths(tree.DataRoot(), "", nodes);
    EXPECT_EQ(nodes.size(), sound.size());
    for (const auto& [path, node] : sound) EXPECT_EQ(nodes.count(path), 1u) << path;
  }
}

TEST(NtfsVolume, CancelBeforeTheWalkFindsNothingAndStops) {
  auto drive = OpenFixture();
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(LoadMftRuns(*drive, nullptr), 1);
  ScanState state;
  state.m_nState = kStateCancelRequested;
  CFoundEntryTree tree(5);
  EXPECT_EQ(WalkMft(*drive, tree, state, nullptr), kStateStopped);
  EXPECT_EQ(tree.DataRoot()->m_pFirstChild, tree.LostFound());
  EXPECT_EQ(tree.LostFound()->m_pNextSibling, nullptr);
}

}  // namespace
}  // namespace kovra
