// Volume detection: each boot-sector test accepts its own file system's boot sector and refuses every other
// one, and the layout filled from an accepted sector is the right geometry (or none at all).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"
#include "filesystems/VolumeDetection.h"
#include "tests/support/MemoryDevice.h"

namespace kovra {
namespace {

using Sector = std::array<uint8_t, 512>;

// Base for all the boot sectors here. The filler from 0x3E to 0x1FD takes even values from 0x90 to
// 0x9C, never zero, so a builder whose fields reach past 0x3E must clear or overwrite them. Bytes
// below 0x3E start as zero.
Sector BootCodeFilled() {
  Sector s{};
  for (size_t i = 0x3E; i < 0x1FE; ++i) s[i] = uint8_t(0x90 + i % 7 * 2);  // boot code: non-zero bytes
  s[0x1FE] = 0x55;
  s[0x1FF] = 0xAA;
  return s;
}

// Copies the text without its ending zero, so callers pad names to the field width themselves, as
// in "NTFS    ".
void Put(Sector& s, size_t off, const char* text) { std::memcpy(s.data() + off, text, std::strlen(text)); }

// The BPB as mkfs.fat writes it for FAT12 and FAT16.
Sector FatBoot(uint8_t spc, uint16_t rootEntries, uint16_t total16, uint32_t total32, uint16_t spf, const char* type) {
  Sector s = BootCodeFilled();
  s[0] = 0xEB, s[1] = 0x3C, s[2] = 0x90;
  Put(s, 3, "mkfs.fat");
  StoreLE16(&s[0x0B], 512);
  s[0x0D] = spc;
  StoreLE16(&s[0x0E], 1);
  s[0x10] = 2;
  StoreLE16(&s[0x11], rootEntries);
  // The sector count sits in one of two fields and the other stays 0. The 67584 sectors of the
  // large volume do not fit in 16 bits, so they go in the field at 0x20.
  StoreLE16(&s[0x13], total16);
  s[0x15] = total16 == 2880 ? 0xF0 : 0xF8;
  StoreLE16(&s[0x16], spf);
  StoreLE32(&s[0x20], total32);
  s[0x24] = total16 == 2880 ? 0x00 : 0x80;  // drive number
  s[0x25] = 0;
  s[0x26] = 0x29;
  StoreLE32(&s[0x27], 0x4B4F5652);
  Put(s, 0x2B, "NO NAME    ");
  Put(s, 0x36, type);
  return s;
}

// 2880 sectors less 1 reserved, 18 for two tables and 14 for the root leave 2847 clusters, below
// the 4085 at which FAT16 begins.
Sector Fat12Floppy() { return FatBoot(1, 224, 2880, 0, 9, "FAT12   "); }
Sector Fat16Small() { return FatBoot(1, 512, 32768, 0, 128, "FAT16   "); }  // 16 MiB
Sector Fat16Large() { return FatBoot(2, 512, 0, 67584, 132, "FAT16   "); }  // 33 MiB

// The 16-bit table size, root entry count and 16-bit sector count stay 0, as FAT32 requires; the
// table size is in the 32-bit field at 0x24.
Sector Fat32Boot() {
  Sector s = BootCodeFilled();
  s[0] = 0xEB, s[1] = 0x58, s[2] = 0x90;
  Put(s, 3, "mkfs.fat");
  StoreLE16(&s[0x0B], 512);
  s[0x0D] = 1;
  StoreLE16(&s[0x0E], 32);
  s[0x10] = 2;
  s[0x15] = 0xF8;
  StoreLE32(&s[0x20], 81920);
  StoreLE32(&s[0x24], 631);
  // Removes the filler at 0x3E and 0x3F. It must run before the root cluster, information sector
  // and backup sector are stored inside this range.
  std::memset(&s[0x28], 0, 0x40 - 0x28);
  StoreLE32(&s[0x2C], 2);
  StoreLE16(&s[0x30], 1);
  StoreLE16(&s[0x32], 6);
  s[0x40] = 0x80;
  s[0x42] = 0x29;
  Put(s, 0x47, "NO NAME    ");
  Put(s, 0x52, "FAT32   ");
  return s;
}

// The defaults give 4096-byte clusters and 1024-byte file records: a record size byte above 0x7F
// is a negative power of two, and 0xF6 is -10, so 2^10 bytes. Tests change single values to reach
// other cases.
Sector NtfsBoot(uint8_t spc = 8, uint8_t mftRecord = 0xF6, uint64_t mftCluster = 4) {
  Sector s = BootCodeFilled();
  s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
  Put(s, 3, "NTFS    ");
  StoreLE16(&s[0x0B], 512);
  s[0x0D] = spc;
  // Clears the filler from 0x3E on, which would otherwise end up in the $MFT size and serial
  // fields. The stores that follow depend on this order.
  std::memset(&s[0x0E], 0, 0x54 - 0x0E);
  s[0x15] = 0xF8;
  StoreLE32(&s[0x24], 0x00800080);
  StoreLE64(&s[0x28], 65535);
  StoreLE64(&s[0x30], mftCluster);
  StoreLE64(&s[0x38], 2);
  s[0x40] = mftRecord;
  // A positive value counts clusters, so index records are one cluster long, 4096 bytes with the
  // default 8 sectors.
  s[0x44] = 0x01;
  StoreLE64(&s[0x48], 0x1122334455667788ull);
  return s;
}

// Sizes are stored as shifts: 9 at 0x6C means 512-byte sectors and spcShift 3 means 8 sectors per
// cluster.
Sector ExFatBoot(uint8_t spcShift = 3, uint32_t rootCluster = 4) {
  Sector s = BootCodeFilled();
  s[0] = 0xEB, s[1] = 0x76, s[2] = 0x90;
  Put(s, 3, "EXFAT   ");
  std::memset(&s[0x0B], 0, 0x40 - 0x0B);
  std::memset(&s[0x40], 0, 0x78 - 0x40);
  StoreLE64(&s[0x48], 65536);  // volume length in sectors (32 MiB)
  StoreLE32(&s[0x50], 2048);   // FAT offset
  StoreLE32(&s[0x54], 64);     // FAT length: 8192 entries
  StoreLE32(&s[0x58], 4096);   // cluster heap offset
  // (65536 - 4096) >> 3 gives 7680 clusters, which the 8192 table entries can cover.
  StoreLE32(&s[0x5C], (65536 - 4096) >> spcShift);
  StoreLE32(&s[0x60], rootCluster);
  StoreLE16(&s[0x68], 0x0100);
  s[0x6C] = 9;
  s[0x6D] = spcShift;
  s[0x6E] = 1;
  s[0x6F] = 0x80;
  return s;
}

// The default drive is 1 MiB, smaller than the volumes most boot sectors describe, so detection
// has to accept a sector whose volume is longer than the device. bytes must be at least 512 for
// the copy.
std::unique_ptr<NIMB_CDiskDrive> DriveWith(const Sector& boot, size_t bytes = 1 << 20) {
  std::vector<uint8_t> image(bytes, 0);
  std::memcpy(image.data(), boot.data(), boot.size());
  return test::MakeMemoryDrive(std::move(image));
}

struct DetectionCase {
  const char* m_pszName;
  // A plain function pointer carries no default arguments, so NtfsBoot and ExFatBoot are wrapped
  // in lambdas without captures, which convert to this type.
  Sector (*m_fnMake)();
  // IsFat16, IsFat32, IsNtfs, IsExFat, IsPlainFat
  std::array<int, 5> m_accepts;
  // 1 for FAT12 and FAT16, 2 for FAT32, 3 for NTFS and 4 for exFAT.
  uint8_t m_nKind;
};

TEST(VolumeDetection, EachTestAcceptsOnlyItsOwnFileSystem) {
  // IsFat16BootSector accepts only the FAT16 volume that uses the 32-bit sector count. The smaller
  // one is recognised through IsPlainFatBootSector alone, yet both get kind 1.
  const DetectionCase cases[] = {
      {"FAT12 floppy", Fat12Floppy, {0, 0, 0, 0, 1}, 1},
      {"FAT16 below 32 MiB", Fat16Small, {0, 0, 0, 0, 1}, 1},
      {"FAT16 of 33 MiB", Fat16Large, {1, 0, 0, 0, 1}, 1},
      {"FAT32", Fat32Boot, {0, 1, 0, 0, 0}, 2},
      {"NTFS", [] { return NtfsBoot(); }, {0, 0, 1, 0, 0}, 3},
      {"exFAT", [] { return ExFatBoot(); }, {0, 0, 0, 1, 0}, 4},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    const Sector s = c.m_fnMake();
    EXPECT_EQ(IsFat16BootSector(s.data()), c.m_accepts[0]);
    EXPECT_EQ(IsFat32BootSector(s.data()), c.m_accepts[1]);
    EXPECT_EQ(IsNtfsBootSector(s.data()), c.m_accepts[2]);
    EXPECT_EQ(IsExFatBootSector(s.data()), c.m_accepts[3]);
    EXPECT_EQ(IsPlainFatBootSector(s.data()), c.m_accepts[4]);
    auto drive = DriveWith(s);
    EXPECT_EQ(DetectVolumeLayout(*drive), 1);
    EXPECT_EQ(drive->m_nDetectedKind, c.m_nKind);
    EXPECT_EQ(drive->m_nFileSystem, 0) << "detection never chooses the kind";
  }
}

TEST(VolumeDetection, FatBootSectorsWithoutTheirOwnNameAreNotNtfsOrExFat) {
  // What a test that looked only at the jump, drive number and shift bytes would take for NTFS or exFAT.
  const Sector floppy = Fat12Floppy();
  // Offset 0x6C is plain boot code in a FAT12 sector: 108 % 7 is 3, so the filler there is 0x96
  // and could pass for a sector shift.
  EXPECT_TRUE(floppy[0] != 0 && floppy[2] == 0x90 && floppy[0x6C] != 0);
  EXPECT_EQ(IsExFatBootSector(floppy.data()), 0);
  const Sector small = Fat16Small();
  // The 32-bit count is 0 because the 16-bit one is used, and the drive number 0x80 followed by 0
  // reads as 0x0080. NtfsBoot has the same values in both places, so only other fields can tell
  // the two apart.
  EXPECT_EQ(LoadLE32(&small[0x20]), 0u);
  EXPECT_EQ(LoadLE16(&small[0x24]), 0x80);
  EXPECT_EQ(IsNtfsBootSector(small.data()), 0);
}

TEST(VolumeDetection, FatLayoutUsesTheRealRootSizeEntryWidthAndDeviceSize) {
  auto floppy = DriveWith(Fat12Floppy(), 2880 * 512);
  ASSERT_EQ(DetectVolumeLayout(*floppy), 1);
  EXPECT_EQ(floppy->m_nFatEntryBits, 12);
  EXPECT_EQ(floppy->m_nRootDirEntries, 224u);
  // 224 entries of 32 bytes are 7168 bytes, or 14 sectors.
  EXPECT_EQ(floppy->m_nRootDirSectors, 14u);
  EXPECT_EQ(floppy->m_nFirstFatSector, 1u);
  // One reserved sector plus 9 for the first table.
  EXPECT_EQ(floppy->m_nSecondFatSector, 10u);
  EXPECT_EQ(floppy->m_nDataStartSector, 19u);  // the root region; cluster 2 follows its 14 sectors
  EXPECT_EQ(floppy->m_nTotalClusters, 2880u - 33u);

  // The cluster count follows the size the device reports, not the boot sector.
  auto large = DriveWith(Fat16Large(), 8 << 20);
  ASSERT_EQ(DetectVolumeLayout(*large), 1);
  EXPECT_EQ(large->m_nFatEntryBits, 16);
  EXPECT_EQ(large->m_nSectorsPerCluster, 2u);
  EXPECT_EQ(large->m_nBytesPerCluster, 1024u);
  // 8 MiB is 16384 sectors. Taking off 1 reserved, 264 table and 32 root sectors leaves 16087, and
  // the division drops the odd sector to give 8043 clusters.
  EXPECT_EQ(large->m_nTotalClusters, (16384u - (1 + 2 * 132 + 32)) / 2);

  auto fat32 = DriveWith(Fat32Boot(), 4 << 20);
  ASSERT_EQ(DetectVolumeLayout(*fat32), 1);
  EXPECT_EQ(fat32->m_nSectorsPerFat, 631u);
  // FAT32 has no fixed root region, so data starts right after the reserved sectors and both
  // tables, at 1294.
  EXPECT_EQ(fat32->m_nDataStartSector, 32u + 2 * 631);
  EXPECT_EQ(fat32->m_nFatEntryBits, 32);
}

TEST(VolumeDetection, FatSectorsLargerThanTheDeviceSectorsAreConverted) {
  Sector s = Fat16Large();
  // One 4096-byte FAT sector is 8 device sectors, so 2 sectors per cluster become 16 and the
  // single reserved sector puts the first table at 8.
  StoreLE16(&s[0x0B], 4096);
  auto drive = DriveWith(s);
  ASSERT_EQ(DetectVolumeLayout(*drive), 1);
  EXPECT_EQ(drive->m_nSectorsPerCluster, 16u);
  EXPECT_EQ(drive->m_nBytesPerCluster, 8192u);
  EXPECT_EQ(drive->m_nFirstFatSector, 8u);
}

TEST(VolumeDetection, NtfsRecordAndClusterSizes) {
  auto usual = DriveWith(NtfsBoot(8, 0xF6));
  ASSERT_EQ(DetectVolumeLayout(*usual), 1);
  EXPECT_EQ(usual->m_nBytesPerMftRecord, 1024);
  EXPECT_EQ(usual->m_nSectorsPerMftRecord, 2);
  // Cluster 4 times 8 sectors per cluster.
  EXPECT_EQ(usual->m_nMftStartSector, 32u);
  EXPECT_EQ(usual->m_nBytesPerIndexRecord, 4096u);

  // Here the record size byte is positive and counts clusters: 1 cluster of 4 sectors is 2048
  // bytes.
  auto clusterRecords = DriveWith(NtfsBoot(4, 0x01));
  ASSERT_EQ(DetectVolumeLayout(*clusterRecords), 1);
  EXPECT_EQ(clusterRecords->m_nSectorsPerMftRecord, 4);
  EXPECT_EQ(clusterRecords->m_nBytesPerMftRecord, 2048);

  // 2 MiB clusters are written as the negative power of two 0xF4 (2^12 sectors).
  Sector big = NtfsBoot(0xF4, 0xF6, 1);
  // The volume length is raised to 2^21 sectors so that it holds 512 of these large clusters; the
  // default 65535 sectors would hold only 15.
  StoreLE64(&big[0x28], 1ull << 21);
  auto huge = DriveWith(big);
  ASSERT_EQ(DetectVolumeLayout(*huge), 1);
  EXPECT_EQ(huge->m_nSectorsPerCluster, 4096u);
  EXPECT_EQ(huge->m_nBytesPerCluster, 2u << 20);
}

TEST(VolumeDetection, ExFatGeometry) {
  auto drive = DriveWith(ExFatBoot(3, 300));
  ASSERT_EQ(DetectVolumeLayout(*drive), 1);
  EXPECT_EQ(drive->m_nSectorsPerCluster, 8u);
  EXPECT_EQ(drive->m_nBytesPerCluster, 4096u);
  EXPECT_EQ(drive->m_nRootCluster, 300u);
  // Cluster numbers start at 2, so root cluster 300 lies 298 clusters into the heap: 298 * 8 +
  // 4096 = 6480.
  EXPECT_EQ(drive->m_nRootDirSector, (300u - 2) * 8 + 4096);
  // Unlike the FAT count, this follows the boot sector: the device has only 2048 sectors, yet 7680
  // clusters are expected.
  EXPECT_EQ(drive->m_nTotalClusters, (65536u - 4096) / 8);
  EXPECT_EQ(drive->m_nFatOffset, 2048u);
}

TEST(VolumeDetection, UnusableGeometryIsRefusedAndLeavesNoLayout) {
  struct Bad {
    const char* m_pszName;
    Sector m_sector;
  };
  // Each sector is valid but for one value. Here the $MFT would start at sector 8388608 of a
  // volume of 65535.
  Sector mftOutside = NtfsBoot(8, 0xF6, 1 << 20);
  // The heap has 7680 clusters, so the highest valid number is 7681.
  Sector rootOutside = ExFatBoot(3, 60000);
  Sector zeroShift = ExFatBoot();
  zeroShift[0x6C] = 0;
  Sector noFatSize = Fat32Boot();
  StoreLE32(&noFatSize[0x24], 0);
  Sector fatPastEnd = Fat16Large();
  // The tables end at sector 265 (1 + 2 * 132), beyond a volume of 200 sectors.
  StoreLE32(&fatPastEnd[0x20], 200);
  for (const Bad& b : {Bad{"$MFT outside the volume", mftOutside}, Bad{"exFAT root outside the heap", rootOutside},
                       Bad{"exFAT sector shift 0", zeroShift}, Bad{"FAT32 without table size", noFatSize},
                       Bad{"FAT16 tables past the volume end", fatPastEnd}}) {
    SCOPED_TRACE(b.m_pszName);
    auto drive = DriveWith(b.m_sector);
    EXPECT_EQ(DetectVolumeLayout(*drive), 0);
    // Refusal must leave these fields at 0, so that no half-filled layout remains on the drive.
    EXPECT_EQ(drive->m_nDetectedKind, 0);
    EXPECT_EQ(drive->m_nBytesPerCluster, 0u);
    EXPECT_EQ(drive->m_nSectorsPerCluster, 0u);
    EXPECT_EQ(drive->m_nTotalClusters, 0u);
  }
}

TEST(VolumeDetection, UnreadableOrBlankSectorZeroIsNotAVolume) {
  std::vector<uint8_t> image(1 << 16, 0);
  auto failing = std::make_unique<NIMB_CDiskDrive>();
  failing->AttachDevice(std::make_unique<test::FailingDevice>(image, 0));
  // Set by hand because this drive is put together here instead of by MakeMemoryDrive.
  failing->m_nBytesPerSector = 512;
  EXPECT_EQ(DetectVolumeLayout(*failing), 0);
  auto blank = test::MakeMemoryDrive(image);
  EXPECT_EQ(DetectVolumeLayout(*blank), 0);
}

}  // namespace
}  // namespace kovra
