// A file-system entry whose size was damaged must not make recovery write without end.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "filesystems/FileSystemContent.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "tests/filesystems/FsTestSupport.h"
#include "tests/filesystems/NtfsTestSupport.h"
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

// A recorded size of 2^64 - 1 (a damaged record) or 7.7 TB (a damaged scan-info file) on the 16 MiB NTFS
// fixture: only what the file's runs hold is written, the copy says it is incomplete, and a cancel request
// stops it before anything is written.
TEST(DamagedSize, NtfsFileIsWrittenOnlyAsFarAsItsRunsGoAndStopsOnCancel) {
  auto drive = MakeMemoryDrive(ReadGzip(kFsFixtureDir / "ntfs" / "ntfs-tools.img.gz"));
  ASSERT_NE(DetectVolumeLayout(*drive), 0);
  ASSERT_EQ(drive->m_nDetectedKind, kFsKindNtfs);
  drive->m_nFileSystem = kFsKindNtfs;
  ScanState scan;
  ASSERT_EQ(LoadMftRuns(*drive, &scan), 1);
  CFoundEntryTree tree(5);
  WalkMft(*drive, tree, scan, nullptr, nullptr);
  std::map<std::string, const FsNode*> nodes;
  CollectFsPaths(tree.DataRoot(), "", nodes);
  const uint64_t volumeBytes = drive->SizeInBytes();

  // Plain, sparse and compressed data.
  for (const char* path : {"Documents/Report 2023 (final).txt", "Documents/sparse.bin", "Compressed/text.log"}) {
    ASSERT_EQ(nodes.count(path), 1u) << path;
    const FsNode& found = *nodes[path];
    const std::vector<uint8_t> real = ReadNtfsBytes(*drive, found);
    for (const uint64_t recorded : {UINT64_MAX, uint64_t(7'700'000'000'000)}) {
      SCOPED_TRACE(std::string(path) + " recorded as " + std::to_string(recorded));
      ResultNode node;
      node.m_nStart = found.m_nRecordSector;
      node.m_nSize = recorded;
      std::FILE* out = std::tmpfile();
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(ReadFileSystemItem(node, *drive, out), 0);
      const uint64_t written = uint64_t(std::ftell(out));
      EXPECT_GE(written, real.size());  // the real data, then at most the rest of its last cluster or unit
      EXPECT_LE(written, volumeBytes);
      std::vector<uint8_t> head(real.size());
      std::rewind(out);
      ASSERT_EQ(std::fread(head.data(), 1, head.size(), out), head.size());
      EXPECT_EQ(head, real);
      std::fclose(out);

      ScanState cancelled;
      cancelled.m_nState = kStateCancelRequested;
      out = std::tmpfile();
      EXPECT_EQ(ReadFileSystemItem(node, *drive, out, &cancelled), 0);
      EXPECT_EQ(std::ftell(out), 0);
      EXPECT_EQ(cancelled.m_nState.load(), kStateStopped);
      std::fclose(out);
    }
  }
}

}  // namespace
}  // namespace kovra::test
