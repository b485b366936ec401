// The FAT reader on damaged volumes: loops in the allocation table and in the folder tree end, values
// beyond the last cluster end a chain, a failing device costs entries but never the scan; and a deleted
// file whose chain was cleared is read as consecutive clusters.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes/Endian.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/fat/FatReader.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

class FatReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int rc = test::MakeFatVolume("fat16small", m_dir.m_path);
    if (rc == 77) GTEST_SKIP() << "dosfstools, mtools or python3 missing; skipping";
    ASSERT_EQ(rc, 0);
    m_image = test::ReadWholeFile(m_dir.m_path / "volume.img");
    auto drive = Drive(m_image);
    // Where things are, from a clean scan.
    std::unique_ptr<ResultNode> root = Scan(*drive);
    const auto nodes = test::NodesByPath(*root);
    m_nTrip = nodes.at("Data/Photos/Trip")->m_nId;
    m_nPhotos = nodes.at("Data/Photos")->m_nId;
    m_nBig = nodes.at("Data/frag/big.bin")->m_nId;
    m_layout.m_nFirstFatSector = drive->m_nFirstFatSector;
    m_layout.m_nSecondFatSector = drive->m_nSecondFatSector;
    m_layout.m_nSectorsPerCluster = drive->m_nSectorsPerCluster;
    m_layout.m_nBytesPerCluster = drive->m_nBytesPerCluster;
    m_layout.m_nDataStartSector = drive->m_nDataStartSector;
    m_layout.m_nRootDirSectors = drive->m_nRootDirSectors;
  }

  static std::unique_ptr<NIMB_CDiskDrive> Drive(const std::vector<uint8_t>& bytes) {
    auto drive = test::MakeMemoryDrive(bytes);
    EXPECT_EQ(DetectVolumeLayout(*drive), 1);
    drive->m_nFileSystem = drive->m_nDetectedKind;
    return drive;
  }
  static std::unique_ptr<ResultNode> Scan(NIMB_CDiskDrive& drive) {
    ScanState state;
    state.m_nState = kStateScanning;
    ResultNode* root = nullptr;
    ScanDeletedFiles(drive, state, nullptr, &root);
    return std::unique_ptr<ResultNode>(root);
  }
  // Sets the FAT16 entry of cluster `c` in both tables.
  void SetFat(uint32_t c, uint16_t value) {
    for (uint64_t table : {m_layout.m_nFirstFatSector, m_layout.m_nSecondFatSector})
      StoreLE16(&m_image[table * 512 + c * 2], value);
  }
  uint16_t GetFat(uint32_t c) const { return LoadLE16(&m_image[m_layout.m_nSecondFatSector * 512 + c * 2]); }
  uint8_t* ClusterBytes(uint32_t c) {
    return &m_image[((c - 2) * m_layout.m_nSectorsPerCluster + m_layout.m_nDataStartSector +
                     m_layout.m_nRootDirSectors) * 512];
  }

  test::TempDir m_dir;
  std::vector<uint8_t> m_image;
  uint32_t m_nTrip = 0, m_nPhotos = 0, m_nBig = 0;
  struct {
    uint64_t m_nFirstFatSector, m_nSecondFatSector, m_nDataStartSector, m_nRootDirSectors;
    uint32_t m_nSectorsPerCluster, m_nBytesPerCluster;
  } m_layout{};
};

TEST_F(FatReaderTest, LoopInAFolderChainEndsAndListsEveryEntryOnce) {
  const uint16_t second = GetFat(m_nTrip);
  ASSERT_GE(second, 2);
  ASSERT_LT(second, 0xFFF0) << "Trip spans two clusters";
  SetFat(second, uint16_t(m_nTrip));  // the second cluster leads back to the first
  auto drive = Drive(m_image);
  CFatReader reader(*drive, nullptr, nullptr, nullptr);
  EXPECT_EQ(reader.BuildClusterChain(m_nTrip), (std::vector<uint32_t>{m_nTrip, second}));
  std::unique_ptr<ResultNode> root = Scan(*drive);
  size_t inTrip = 0;
  for (const auto& [path, node] : test::NodesByPath(*root)) inTrip += path.rfind("Data/Photos/Trip/", 0) == 0;
  EXPECT_EQ(inTrip, 13u);  // 12 short names and the long one
}

TEST_F(FatReaderTest, ChainStopsAtValuesBeyondTheLastClusterAndAtLoopsInFiles) {
  auto drive = Drive(m_image);
  CFatReader clean(*drive, nullptr, nullptr, nullptr);
  const std::vector<uint32_t> chain = clean.BuildClusterChain(m_nBig);
  ASSERT_EQ(chain.size(), 6u);

  SetFat(chain[2], uint16_t(drive->m_nTotalClusters + 2));
  auto beyond = Drive(m_image);
  EXPECT_EQ(CFatReader(*beyond, nullptr, nullptr, nullptr).BuildClusterChain(m_nBig).size(), 3u);

  SetFat(chain[2], uint16_t(chain[1]));  // a loop through two clusters
  auto looping = Drive(m_image);
  CFatReader reader(*looping, nullptr, nullptr, nullptr);
  EXPECT_EQ(reader.BuildClusterChain(m_nBig).size(), 3u);
  // The file's chain no longer fits its size: it is read as consecutive clusters and ends.
  test::MemoryFile out;
  EXPECT_EQ(reader.ReadFatFile(m_nBig, 2577, out.m_pFile), 1);
  EXPECT_EQ(out.Bytes().size(), 2577u);
}

TEST_F(FatReaderTest, FolderEntryNamingAnAncestorDoesNotLoop) {
  // Turn f01.txt in Trip into a live folder entry that names Photos, Trip's parent.
  uint8_t* cluster = ClusterBytes(m_nTrip);
  uint8_t* entry = nullptr;
  for (size_t off = 0; off < m_layout.m_nBytesPerCluster; off += 32)
    if (std::memcmp(cluster + off, "F01     TXT", 11) == 0) entry = cluster + off;
  ASSERT_TRUE(entry);
  entry[0x0B] = 0x10;
  entry[0x0C] = 0;
  StoreLE16(entry + 0x1A, uint16_t(m_nPhotos));
  auto drive = Drive(m_image);
  std::unique_ptr<ResultNode> root = Scan(*drive);
  const auto nodes = test::NodesByPath(*root);
  ASSERT_TRUE(nodes.count("Data/Photos/Trip/F01.TXT"));
  EXPECT_EQ(nodes.at("Data/Photos/Trip/F01.TXT")->m_pFirstChild, nullptr) << "Photos is read once";
}

TEST_F(FatReaderTest, LiveFolderOnTheClustersOfADeletedOneKeepsItsEntries) {
  // The deleted folder Old now names the clusters of the live folder Photos, as when Photos was made on
  // Old's freed clusters; its dot entries pass the test (same parent, same day).
  uint8_t* root = &m_image[m_layout.m_nDataStartSector * 512];
  uint8_t* old = nullptr;
  for (size_t off = 0; off < m_layout.m_nRootDirSectors * 512; off += 32)
    if (root[off] == 0xE5 && std::memcmp(root + off + 1, "LD        ", 10) == 0 && root[off + 0x0B] == 0x10)
      old = root + off;
  ASSERT_TRUE(old);
  StoreLE16(old + 0x1A, uint16_t(m_nPhotos));
  auto drive = Drive(m_image);
  std::unique_ptr<ResultNode> scanned = Scan(*drive);
  const auto nodes = test::NodesByPath(*scanned);
  ASSERT_TRUE(nodes.count("Data/Photos/img_0001.jpg"));
  EXPECT_TRUE(nodes.at("Data/Photos/img_0001.jpg")->m_nAttributes & kAttrPresent);
  EXPECT_TRUE(nodes.count("Data/Photos/Trip/Long name crossing a cluster boundary.bin"));
}

TEST_F(FatReaderTest, ClearedChainIsReadAsConsecutiveClusters) {
  // A live, contiguous file whose chain is cleared reads the same as before.
  auto drive = Drive(m_image);
  std::unique_ptr<ResultNode> root = Scan(*drive);
  const ResultNode* img = test::NodesByPath(*root).at("Data/Photos/img_0001.jpg");
  const std::vector<uint32_t> chain = CFatReader(*drive, nullptr, nullptr, nullptr).BuildClusterChain(img->m_nId);
  ASSERT_GT(chain.size(), 16u);
  for (uint32_t c : chain) SetFat(c, 0);
  auto cleared = Drive(m_image);
  CFatReader reader(*cleared, nullptr, nullptr, nullptr);
  EXPECT_EQ(reader.BuildClusterChain(img->m_nId).size(), 1u);
  test::MemoryFile out;
  EXPECT_EQ(reader.ReadFatFile(img->m_nId, img->m_nSize, out.m_pFile), 1);
  EXPECT_TRUE(out.Bytes() == test::ContentFor(20000, 3));
}

TEST_F(FatReaderTest, FailingDeviceCostsEntriesNotTheScan) {
  // Reads fail from the second cluster of big.bin on.
  const uint64_t failFrom = uint64_t(ClusterBytes(m_nBig) - m_image.data()) + m_layout.m_nBytesPerCluster;
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->AttachDevice(std::make_unique<test::FailingDevice>(m_image, failFrom));
  ASSERT_EQ(DetectVolumeLayout(*drive), 1);
  drive->m_nFileSystem = drive->m_nDetectedKind;
  std::unique_ptr<ResultNode> root = Scan(*drive);
  ASSERT_TRUE(root);
  const auto nodes = test::NodesByPath(*root);
  EXPECT_TRUE(nodes.count("Data/readme.txt"));
  // A file whose data lies in the failing part reads as failed, with zeros in its place.
  CFatReader reader(*drive, nullptr, nullptr, nullptr);
  test::MemoryFile out;
  EXPECT_EQ(reader.ReadFatFile(m_nBig, 2577, out.m_pFile), 0);
  EXPECT_EQ(out.Bytes().size(), 2577u);
  // A first cluster outside the volume writes nothing.
  test::MemoryFile none;
  EXPECT_EQ(reader.ReadFatFile(drive->m_nTotalClusters + 2, 100, none.m_pFile), 0);
  EXPECT_TRUE(none.Bytes().empty());
}

}  // namespace
}  // namespace kovra
