// The NTFS reader on volumes formatted by Windows 10 (shared corpus, used in place): a 4 KiB-cluster
// volume and one with 2 MiB clusters, each inside a disk image at sector 128. Contents are compared with
// what an independent reader extracts from the same volumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/bytes/Utf16.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "platform/DeviceAccess.h"
#include "tests/filesystems/NtfsTestSupport.h"
#include "tests/support/Corpus.h"

namespace kovra {
namespace {

// One file to find on a volume. The path has no leading "Data" because the test collects paths
// from the data root with an empty prefix.
struct Expected {
  const char* m_pszPath;
  uint64_t m_nSize;
  const char* m_pszSha256;
};

// An image from the corpus, the cluster size detection must report for it, and the files checked
// inside it.
struct CorpusVolume {
  const char* m_pszFile;
  uint32_t m_nBytesPerCluster;
  std::vector<Expected> m_files;
};

// The order matters: the suite names its cases by index, so a new volume needs a name of its own
// there. The list picks files rather than covering the volume, and extra entries in the tree do
// not fail the test.
const CorpusVolume kVolumes[] = {
    {"ntfs-win10-lastaccess-mbr.raw.gz",
     4096,
     {{"test/1.txt", 143, "878d3b625bc8a4669f236c6615495c3c9c3c01180d1e08b0a68fe0c9e7ca1b23"},
      {"$RECYCLE.BIN/S-1-5-21-2341207468-2645333676-3461800803-1001/desktop.ini", 129,
       "e1b9ce9b57957b1a0607a72a057d6b7a9b34ea60f3f8aa8f38a3af979bd23066"},
      {"System Volume Information/IndexerVolumeGuid", 76,
       "b3e3488222a59a89e217b953a4765bfabcccabb2bd70858f12669c34c3a4a402"},
      {"System Volume Information/WPSettings.dat", 12,
       "27722052a1a795877bbd5d01ed00a4e6baef2ee8f746d0bcfcbadfea89daf023"}}},
    {"ntfs-win10-2mclusters-mbr.raw.gz",
     2u << 20,
     {{"System Volume Information/IndexerVolumeGuid", 76,
       "ec5198c1d23bc26f83f8f9f748fd35bd1e990bb2bce36cb9f45f914932a341da"},
      {"System Volume Information/WPSettings.dat", 12,
       "04611c39c131ca9055bcd1c161567fdd463e0f3be0926d63ca369c6ee2955f3c"},
      {"$Extend/$RmMetadata/$TxfLog/$TxfLog.blf", 65536,
       "0a89beb3fadc78ec1188901d47a8eb3ee52ee79f4dbbef5c6542a81d399d293f"}}},
};

class NtfsCorpus : public ::testing::TestWithParam<CorpusVolume> {};

TEST_P(NtfsCorpus, ListsAndReadsWindowsVolumes) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const CorpusVolume& v = GetParam();
  const std::filesystem::path source = corpus / "fs" / v.m_pszFile;
  // A corpus without this image skips the case instead of failing it.
  if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " not in the corpus";
  // Unpacked to a temporary file and read through the platform's own device access.
  const std::filesystem::path image = std::filesystem::temp_directory_path() /
                                      (std::string("kovra-ntfs-") + std::to_string(::getpid()) + ".img");
  ASSERT_EQ(std::system(("gzip -dc '" + source.string() + "' > '" + image.string() + "'").c_str()), 0);
  // Declared before the drive, so it is destroyed after it: the image is deleted once the drive
  // object is gone, also when an ASSERT leaves the test early.
  struct Remove {
    std::filesystem::path p;
    ~Remove() { std::filesystem::remove(p); }
  } remove{image};

  NIMB_CDiskDrive drive(platform::DefaultOpener());
  ASSERT_EQ(drive.OpenDevice(Utf8ToUtf16(image.string())), 1);
  // Must be set before detection, which has to look at the partition and not at the start of the
  // disk image.
  drive.m_nVolumeStartSector = 128;  // the partition's first sector in the disk image
  ASSERT_EQ(DetectVolumeLayout(drive), 1);
  ASSERT_EQ(drive.m_nDetectedKind, kFsKindNtfs);
  EXPECT_EQ(drive.m_nBytesPerCluster, v.m_nBytesPerCluster);
  // Detection reports its finding in m_nDetectedKind; the file system to read with is set here by
  // hand.
  drive.m_nFileSystem = kFsKindNtfs;

  // LoadMftRuns fills the state that WalkMft then reads from, so the two calls cannot change
  // places.
  ScanState state;
  ASSERT_EQ(LoadMftRuns(drive, &state), 1);
  // Record 5 is the NTFS root folder, so entries naming 5 as parent land directly below the data
  // root.
  CFoundEntryTree tree(5);
  uint64_t skipped = 0;
  WalkMft(drive, tree, state, nullptr, &skipped);
  EXPECT_EQ(skipped, 0u);
  tree.MoveOrphansToLostFound();
  std::map<std::string, const FsNode*> nodes;
  test::CollectFsPaths(tree.DataRoot(), "", nodes);
  // Metadata files are left out of the listing, though $Extend and its contents stay, as the
  // second volume's $TxfLog.blf shows.
  EXPECT_EQ(nodes.count("$MFT"), 0u);
  EXPECT_EQ(nodes.count("$Boot"), 0u);

  for (const Expected& e : v.m_files) {
    SCOPED_TRACE(e.m_pszPath);
    auto it = nodes.find(e.m_pszPath);
    // Stops here on a missing path, since the lines below dereference the iterator.
    ASSERT_NE(it, nodes.end());
    EXPECT_TRUE(it->second->InUse());
    EXPECT_EQ(it->second->m_nSize, e.m_nSize);
    int result = 0;
    const std::vector<uint8_t> bytes = test::ReadNtfsBytes(drive, *it->second, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::Sha256Hex(bytes), e.m_pszSha256);
  }
}

// Test names may hold only letters, digits and underscores, so the image file names cannot serve.
INSTANTIATE_TEST_SUITE_P(Windows, NtfsCorpus, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<CorpusVolume>& info) {
                           return info.index == 0 ? std::string("FourKiBClusters") : std::string("TwoMiBClusters");
                         });

}  // namespace
}  // namespace kovra
