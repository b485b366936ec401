// A file-system entry whose size was damaged must not make recovery write without end.
#include <gtest/gtest.h>

#include <cstdio>

#include "filesystems/FileSystemContent.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "tests/filesystems/FsTestSupport.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {
namespace {

TEST(DamagedSize, ExFatEntryLargerThanTheVolumeIsWrittenOnlyUpToTheVolumeAndReported) {
  auto drive = MakeMemoryDrive(ReadGzip(kFsFixtureDir / "exfat" / "exfat-volume.img.gz"));
  ASSERT_NE(DetectVolumeLayout(*drive), 0);
  drive->m_nFileSystem = drive->m_nDetectedKind;
  const uint64_t area = uint64_t(drive->m_nTotalClusters) * drive->m_nBytesPerCluster;
  ASSERT_GT(area, 0u);
  for (const bool chainValid : {false, true}) {
    ResultNode node;
    node.m_nId = drive->m_nRootCluster;
    node.m_nSize = uint64_t(1) << 40;  // a terabyte on an 8 MiB volume
    node.m_nAttributes = chainValid ? kFsChainValid : 0;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ReadFileSystemItem(node, *drive, out), 0) << chainValid;
    EXPECT_LE(uint64_t(std::ftell(out)), area) << chainValid;
    std::fclose(out);
  }
}

}  // namespace
}  // namespace kovra::test
