// exFAT: entry sets (also across clusters), deleted sets, folders sharing a cluster, the cluster rules and
// the progress percentage; on the fixture volume, a root folder of several clusters and a looping table.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes/Endian.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatEntries.h"
#include "filesystems/exfat/ExFatReader.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

using Entry = std::array<uint8_t, 32>;

// The entries of one set: File, Stream Extension, File Name entries.
std::vector<Entry> Set(const std::u16string& name, uint32_t firstCluster, uint64_t size, bool live = true,
                       uint16_t attributes = 0x20, uint8_t streamFlags = 1, uint16_t modifiedDate = 0x5A21) {
  // Each File Name entry holds 15 UTF-16 units, rounded up: 41 units give (41 + 14) / 15 = 3
  // entries, the last one with 11 units. The set checksum and the name hash stay zero, so these
  // tests need a parser that accepts sets without them.
  const size_t nameEntries = (name.size() + 14) / 15;
  std::vector<Entry> out(2 + nameEntries);
  Entry& file = out[0];
  // The top bit of the type byte marks an entry in use. Deleting clears only that bit: 0x85
  // becomes 0x05, 0xC0 becomes 0x40 and 0xC1 becomes 0x41.
  file[0] = live ? 0x85 : 0x05;
  // Counts the entries after this one: the Stream Extension and the names, so 4 for a name of 41
  // units.
  file[1] = uint8_t(1 + nameEntries);
  StoreLE16(&file[4], attributes);
  // A timestamp keeps the date in its upper 16 bits and the time in its lower 16, which stay zero
  // here. 0x0C is the last modification and 0x10 the last access.
  StoreLE32(&file[0x0C], uint32_t(modifiedDate) << 16);
  StoreLE32(&file[0x10], uint32_t(0x5A22) << 16);
  Entry& stream = out[1];
  stream[0] = live ? 0xC0 : 0x40;
  // Bit 0 says clusters may be allocated and bit 1 that the table holds no chain for them, so 1 is
  // a chained file and 3 a contiguous one.
  stream[1] = streamFlags;
  stream[3] = uint8_t(name.size());
  StoreLE64(&stream[8], size);
  StoreLE32(&stream[0x14], firstCluster);
  StoreLE64(&stream[0x18], size);
  for (size_t i = 0; i < nameEntries; ++i) {
    Entry& e = out[2 + i];
    e[0] = live ? 0xC1 : 0x41;
    for (size_t k = 0; k < 15 && i * 15 + k < name.size(); ++k) StoreLE16(&e[2 + 2 * k], name[i * 15 + k]);
  }
  return out;
}

// Lays the sets end to end as they would stand in a folder's clusters; the order of the arguments
// is the order in which the parser meets them.
std::vector<uint8_t> Join(std::initializer_list<std::vector<Entry>> sets) {
  std::vector<uint8_t> out;
  for (const auto& set : sets)
    for (const Entry& e : set) out.insert(out.end(), e.begin(), e.end());
  return out;
}

// Keeps every reported percentage in call order, repeats included, so a test can check each single
// report.
struct PercentRecorder : IScanObserver {
  void OnScanProgress(const ScanState&) override {}
  void OnScanPercent(uint32_t percent) override { m_percents.push_back(percent); }
  void OnScanFinished() override {}
  std::vector<uint32_t> m_percents;
};

// A parent folder on cluster 10 of a volume with 1000 clusters and its root on cluster 4. The
// parse state lives as long as the object, so a set may be split over several calls. m_parse
// points into the object itself, so a copy would still refer to the original's m_nHighest.
struct Folder {
  FsNode m_node;
  ExFatFolderParse m_parse;
  uint32_t m_nHighest = 0;
  Folder(uint8_t attributes = 3) {
    m_node.m_nId = 10;
    m_node.m_nAttributes = attributes;
    m_parse.m_nRootCluster = 4;
    m_parse.m_nTotalClusters = 1000;
    m_parse.m_pHighestCluster = &m_nHighest;
  }
  // Only the children are freed; the parent node is a member.
  ~Folder() { FreeFsChain(m_node.m_pFirstChild); }
  int Parse(const std::vector<uint8_t>& bytes) {
    return ParseExFatEntries(bytes.data(), bytes.size(), &m_node, m_parse);
  }
  std::vector<const FsNode*> Children() const {
    std::vector<const FsNode*> out;
    // The parser puts each new node at the front of the list, so inserting at the beginning
    // restores the order of the entries on disk.
    for (const FsNode* c = m_node.m_pFirstChild; c; c = c->m_pNextSibling) out.insert(out.begin(), c);
    return out;
  }
};

TEST(ExFatEntries, SetContinuingIntoTheNextClusterIsReadWhole) {
  const std::u16string name = u"A name of more than thirty characters.jpg";
  const std::vector<uint8_t> bytes = Join({Set(name, 50, 123456)});
  ASSERT_EQ(bytes.size(), 5u * 32);
  Folder f;
  // The first 64 bytes end after the Stream entry, before any name. The parser has to keep the
  // open set in m_parse until the second call brings the three name entries.
  EXPECT_EQ(ParseExFatEntries(bytes.data(), 64, &f.m_node, f.m_parse), 0);  // File and Stream in one cluster
  EXPECT_EQ(ParseExFatEntries(bytes.data() + 64, 96, &f.m_node, f.m_parse), 0);
  ASSERT_EQ(f.Children().size(), 1u);
  EXPECT_EQ(f.Children()[0]->Name(), name);
  EXPECT_EQ(f.Children()[0]->m_nSize, 123456u);
}

TEST(ExFatEntries, FieldsOfLiveAndDeletedSets) {
  Folder f;
  f.Parse(Join({Set(u"live.txt", 50, 1000), Set(u"gone.jpg", 60, 2000, false), Set(u"contig.bin", 70, 3000, true, 0x20, 3),
                Set(u"Folder", 80, 512, true, 0x10)}));
  const auto c = f.Children();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0]->m_nAttributes, kFsInUse | kFsChainValid);
  EXPECT_EQ(c[0]->m_nId, 50u);
  EXPECT_EQ(c[0]->m_nParentId, 10u);
  EXPECT_EQ(c[0]->m_nCreatedDate, 0x5A21);   // last modified
  EXPECT_EQ(c[0]->m_nModifiedDate, 0x5A22);  // last accessed
  EXPECT_EQ(c[1]->Name(), u"gone.jpg");
  EXPECT_EQ(c[1]->m_nAttributes, kFsChainValid);
  EXPECT_EQ(c[1]->m_nSize, 2000u);
  EXPECT_EQ(c[2]->m_nAttributes, kFsInUse) << "no chain in the table: stored contiguously";
  EXPECT_EQ(c[3]->m_nAttributes, kFsInUse | kFsFolder | kFsChainValid);
  // The set records 512 bytes, but a folder node is given size 0.
  EXPECT_EQ(c[3]->m_nSize, 0u);

  // The parent lacks kFsInUse here, so a child whose own entries are marked in use must still come
  // out as deleted.
  Folder deleted(kFsFolder);
  deleted.Parse(Join({Set(u"child.txt", 50, 10)}));
  ASSERT_EQ(deleted.Children().size(), 1u);
  EXPECT_EQ(deleted.Children()[0]->m_nAttributes & kFsInUse, 0);
}

TEST(ExFatEntries, ClusterRulesBenignEntriesAndImpossibleAttributes) {
  Entry guid{};
  guid[0] = 0xA0;
  Entry bitmap{};
  bitmap[0] = 0x81;
  Folder f;
  // Dropped are files on the root's cluster 4, on cluster 0, on the folder's own cluster 10 and on
  // 1002. Clusters are numbered from 2, so 1000 of them end at 1001, which is still accepted. The
  // bitmap and GUID entries are passed over, and after.txt is never reached.
  const int r = f.Parse(Join({{bitmap}, Set(u"root.txt", 4, 10), Set(u"empty.txt", 0, 0), Set(u"self", 10, 10),
                              Set(u"past.txt", 1002, 10), {guid}, Set(u"last.txt", 1001, 10),
                              Set(u"bad", 60, 10, true, 0x48), Set(u"after.txt", 61, 10)}));
  EXPECT_EQ(r, 1) << "a File entry with impossible attributes ends the folder";
  ASSERT_EQ(f.Children().size(), 1u);
  EXPECT_EQ(f.Children()[0]->Name(), u"last.txt");
}

TEST(ExFatEntries, FolderSetsOnOneClusterStayOneNodeWithTheLaterDate) {
  Folder f;
  // All three sets start on cluster 80. "New" with date 0x5100 takes over the node made for "Old"
  // with 0x5000, including its name and in-use bit; "Older" with 0x4000 then changes nothing.
  f.Parse(Join({Set(u"Old", 80, 512, false, 0x10, 1, 0x5000), Set(u"New", 80, 512, true, 0x10, 1, 0x5100),
                Set(u"Older", 80, 512, false, 0x10, 1, 0x4000)}));
  ASSERT_EQ(f.Children().size(), 1u);
  EXPECT_EQ(f.Children()[0]->Name(), u"New");
  EXPECT_EQ(f.Children()[0]->m_nAttributes & kFsInUse, kFsInUse);
  EXPECT_EQ(f.Children()[0]->m_nCreatedDate, 0x5100);
}

TEST(ExFatEntries, PercentageFollowsTheHighestClusterAndStopsAt90) {
  PercentRecorder observer;
  Folder f;
  f.m_parse.m_pObserver = &observer;
  // Cluster 500 of 1000 gives 50. Cluster 100 does not raise the highest, so 50 is reported again,
  // and cluster 1000 would give 100 but is held at 90.
  f.Parse(Join({Set(u"a", 500, 1), Set(u"b", 100, 1), Set(u"c", 1000, 1)}));
  EXPECT_EQ(observer.m_percents, (std::vector<uint32_t>{50, 50, 90}));
}

class ExFatFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_image = test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-volume.img.gz");
    ASSERT_FALSE(m_image.empty());
  }
  // Builds a drive from m_image as it stands at the call, so a test can patch the image and then
  // ask for a second drive.
  std::unique_ptr<NIMB_CDiskDrive> Drive() {
    auto drive = test::MakeMemoryDrive(m_image);
    EXPECT_EQ(DetectVolumeLayout(*drive), 1);
    drive->m_nFileSystem = drive->m_nDetectedKind;
    return drive;
  }
  std::vector<uint8_t> m_image;
};

TEST_F(ExFatFixtureTest, RootFolderIsReadAlongItsWholeChain) {
  auto drive = Drive();
  CExFatReader reader(*drive, nullptr, nullptr);
  EXPECT_GT(reader.BuildExFatChain(drive->m_nRootCluster).size(), 2u);
}

TEST_F(ExFatFixtureTest, LoopInTheRootChainEnds) {
  auto drive = Drive();
  // Taken from the intact table, to find the last cluster to patch and as the result expected from
  // the looping one. Table entries are 4 bytes each, so cluster 9 lies 36 bytes into the table.
  const std::vector<uint32_t> chain = CExFatReader(*drive, nullptr, nullptr).BuildExFatChain(drive->m_nRootCluster);
  // The last cluster of the root leads back to its first.
  StoreLE32(&m_image[drive->m_nFatOffset * 512 + chain.back() * 4], chain.front());
  auto looping = Drive();
  // The walk has to stop when it comes back to the first cluster, which leaves exactly the chain
  // from before the patch.
  EXPECT_EQ(CExFatReader(*looping, nullptr, nullptr).BuildExFatChain(looping->m_nRootCluster), chain);
  ScanState state;
  ResultNode* root = nullptr;
  ScanDeletedFiles(*looping, state, nullptr, &root);
  std::unique_ptr<ResultNode> owner(root);
  size_t rootFiles = 0;
  // rfind with position 0 matches only at the start of the path, and the comparison adds 0 or 1.
  for (const auto& [path, node] : test::NodesByPath(*root)) rootFiles += path.rfind("Data/root file ", 0) == 0;
  EXPECT_EQ(rootFiles, 12u);
}

TEST_F(ExFatFixtureTest, ChainThatEndsEarlyContinuesAfterItsLastCluster) {
  auto drive = Drive();
  ScanState state;
  ResultNode* root = nullptr;
  ScanDeletedFiles(*drive, state, nullptr, &root);
  std::unique_ptr<ResultNode> owner(root);
  // Stored contiguously without a chain in the table: read as if its chain were valid, the one cluster the
  // table gives is followed by the clusters after it.
  const ResultNode* img = test::NodesByPath(*root).at("Data/Photos/img_0001.jpg");
  EXPECT_EQ(img->m_nAttributes & kFsChainValid, 0);
  CExFatReader reader(*drive, nullptr, nullptr);
  // Makes sure the table really gives one cluster at most; with a longer chain the read below
  // would not show the continuation.
  ASSERT_LE(reader.BuildExFatChain(img->m_nId).size(), 1u);
  test::MemoryFile out;
  // Passes true for a valid chain although the node says there is none, which forces the read
  // through the table first.
  EXPECT_EQ(reader.ReadExFatFile(img->m_nId, img->m_nSize, true, out.m_pFile), 1);
  EXPECT_TRUE(out.Bytes() == test::ContentFor(20000, 3));
}

}  // namespace
}  // namespace kovra
