// The table of file systems: every row's volume (made by the real tools) is recognised, prepared and read
// through the table alone, and whatever names no row, or a layout that does not fit its row, is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/bytes/Endian.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/FileSystemContent.h"
#include "filesystems/FileSystems.h"
#include "filesystems/VolumeDetection.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

// A volume of each kind: FAT16 and FAT32 from mkfs.fat at test time, NTFS and exFAT from the fixtures.
std::vector<uint8_t> VolumeOfKind(uint8_t kind, const test::TempDir& dir) {
  // An empty result means no volume could be had, and the caller decides whether that skips or
  // fails the test. Each FAT kind gets its own subfolder, since both are written as volume.img.
  switch (kind) {
    case kFsKindFat:
    case kFsKindFat32: {
      const std::filesystem::path sub = dir.m_path / std::to_string(kind);
      std::filesystem::create_directories(sub);
      if (test::MakeFatVolume(kind == kFsKindFat ? "fat16" : "fat32", sub) != 0) return {};
      return test::ReadWholeFile(sub / "volume.img");
    }
    case kFsKindNtfs: return test::ReadGzip(test::kFsFixtureDir / "ntfs" / "ntfs-tools.img.gz");
    case kFsKindExFat: return test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-volume.img.gz");
    default: return {};
  }
}

// The first file below `node` with content, depth first.
const ResultNode* FirstFile(const ResultNode* node) {
  // Looks at the children, not at `node` itself, and returns null when nothing fits. Empty files
  // are passed over because reading them would prove nothing, and deleted ones because their data
  // may be gone.
  for (const ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) {
    if (!c->IsFolder() && c->m_nSize > 0 && (c->m_nAttributes & kAttrPresent)) return c;
    if (const ResultNode* found = c->IsFolder() ? FirstFile(c) : nullptr) return found;
  }
  return nullptr;
}

TEST(FileSystemTable, EveryKindIsRecognisedPreparedScannedAndReadThroughItsRow) {
  test::TempDir dir;
  std::set<uint8_t> kinds;
  for (const FileSystemRow& row : FileSystemTable()) {
    SCOPED_TRACE(row.m_pszName);
    EXPECT_TRUE(kinds.insert(row.m_nKind).second) << "a kind is listed twice";
    // Compares addresses, so the lookup must return the table's own row and not a copy.
    EXPECT_EQ(FindFileSystem(row.m_nKind), &row);
    EXPECT_EQ(FileSystemKindFromName(Utf8ToUtf16(row.m_pszName)), row.m_nKind);

    std::vector<uint8_t> bytes = VolumeOfKind(row.m_nKind, dir);
    if (bytes.empty() && (row.m_nKind == kFsKindFat || row.m_nKind == kFsKindFat32))
      GTEST_SKIP() << "dosfstools, mtools or python3 missing; skipping";
    ASSERT_FALSE(bytes.empty()) << "no sample volume for this row";
    // Has to be read before the bytes are moved into the drive below.
    const uint32_t serial = LoadLE32(bytes.data() + row.m_nSerialOffset);
    auto drive = test::MakeMemoryDrive(std::move(bytes));
    // Preparation also sets `m_nFileSystem`, which is why it is not assigned by hand here before
    // the scan.
    ASSERT_EQ(PrepareDeletedRecovery(*drive), VolumeReadiness::kReady);
    EXPECT_EQ(drive->m_nDetectedKind, row.m_nKind);
    EXPECT_EQ(drive->m_nFileSystem, row.m_nKind);
    EXPECT_STRNE(FileSystemLabel(*drive), "unknown");
    EXPECT_NE(serial, 0u) << "the volume serial lies where the row says";

    ScanState state;
    state.m_nState = kStateScanning;
    ResultNode* root = nullptr;
    const DeletedScanResult scanned = ScanDeletedFiles(*drive, state, nullptr, &root);
    // Takes ownership before the assertion below can leave the test early, so the tree is freed on
    // that path too.
    std::unique_ptr<ResultNode> owner(root);
    EXPECT_EQ(scanned.m_nOutcome, DeletedScanOutcome::kCompleted);
    const ResultNode* file = FirstFile(root);
    ASSERT_NE(file, nullptr);
    test::MemoryFile out;
    EXPECT_EQ(ReadFileSystemItem(*file, *drive, out.m_pFile), 1);
    EXPECT_EQ(out.Bytes().size(), file->m_nSize);
  }
  // Checks the table from the other side: a row that was removed or added would go unnoticed in
  // the loop but changes this set.
  EXPECT_EQ(kinds, (std::set<uint8_t>{kFsKindFat, kFsKindFat32, kFsKindNtfs, kFsKindExFat}));
}

TEST(FileSystemTable, UnknownKindsNamesAndLayoutsAreRefused) {
  EXPECT_EQ(FindFileSystem(kFsKindUnknown), nullptr);
  EXPECT_EQ(FindFileSystem(5), nullptr);
  EXPECT_EQ(FindFileSystemByName(u"ext4"), nullptr);
  EXPECT_EQ(FileSystemKindFromName(u"fat32"), kFsKindUnknown) << "names are exact";

  // Zeros: no boot-sector test accepts them; nothing is read through any reader.
  auto blank = test::MakeMemoryDrive(std::vector<uint8_t>(1 << 20, 0));
  // Preset to a real kind so that the checks below can tell an untouched field from one that was
  // reset.
  blank->m_nFileSystem = kFsKindNtfs;
  EXPECT_EQ(PrepareDeletedRecovery(*blank), VolumeReadiness::kUnknownFileSystem);
  EXPECT_EQ(blank->m_nFileSystem, kFsKindNtfs) << "left as it was";
  // The kind names a row, but detection never filled in a layout, and the reader needs both.
  EXPECT_EQ(CreateFileSystemReader(*blank), nullptr) << "no layout for the kind";

  // An exFAT layout under another kind's number, or under a number no row has.
  auto drive = test::MakeMemoryDrive(test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-volume.img.gz"));
  // Fills in the exFAT layout once; the loop then changes nothing but the kind number, so each
  // refusal comes from the mismatch between the two.
  ASSERT_EQ(PrepareDeletedRecovery(*drive), VolumeReadiness::kReady);
  ResultNode file;
  file.m_nAttributes = kAttrPresent;
  file.m_nId = drive->m_nRootCluster + 1;
  file.m_nSize = 100;
  // NTFS and FAT32 have rows that this layout does not fit, while 9 has no row at all.
  for (const uint8_t kind : {uint8_t(kFsKindNtfs), uint8_t(kFsKindFat32), uint8_t(9)}) {
    SCOPED_TRACE(int(kind));
    drive->m_nFileSystem = kind;
    EXPECT_EQ(CreateFileSystemReader(*drive), nullptr);
    test::MemoryFile out;
    EXPECT_EQ(ReadFileSystemItem(file, *drive, out.m_pFile), 0);
    // Refusal must come before any output, unlike a failing device, where zeros may stand in for
    // the data.
    EXPECT_TRUE(out.Bytes().empty()) << "nothing written through the wrong reader";
    ScanState state;
    state.m_nState = kStateScanning;
    ResultNode* root = nullptr;
    EXPECT_EQ(ScanDeletedFiles(*drive, state, nullptr, &root).m_nOutcome, DeletedScanOutcome::kUnknownKind);
    // The scan hands over a raw pointer; deleting it is harmless if it is still null.
    delete root;
  }
}

TEST(FileSystemTable, NtfsVolumeWhoseFileTableAndMirrorAreGoneIsUnreadable) {
  std::vector<uint8_t> bytes = test::ReadGzip(test::kFsFixtureDir / "ntfs" / "ntfs-tools.img.gz");
  ASSERT_FALSE(bytes.empty());
  // This first drive serves to find where the file table and its mirror lie; the damaged bytes go
  // into a second one.
  auto probe = test::MakeMemoryDrive(bytes);
  ASSERT_TRUE(DetectVolumeLayout(*probe));
  // Both places are cleared because the mirror repeats the first records of the table and could
  // otherwise stand in for it. One record at each is enough, as the first record describes the
  // table itself.
  for (const uint64_t cluster : {probe->m_nMftCluster, probe->m_nMftMirrCluster}) {
    const uint64_t at = cluster * probe->m_nBytesPerCluster;
    // Keeps the write below inside the buffer.
    ASSERT_LE(at + probe->m_nBytesPerMftRecord, bytes.size());
    std::memset(bytes.data() + at, 0, probe->m_nBytesPerMftRecord);
  }
  auto drive = test::MakeMemoryDrive(std::move(bytes));
  EXPECT_EQ(PrepareDeletedRecovery(*drive), VolumeReadiness::kFileTableUnreadable);
  // The boot sector still identifies the volume, so the kind is set even though preparation fails,
  // whereas an unrecognised volume leaves the field alone.
  EXPECT_EQ(drive->m_nFileSystem, kFsKindNtfs);
}

}  // namespace
}  // namespace kovra
