#include "filesystems/fat/FatBootSector.h"

#include "core/bytes/Endian.h"
#include "filesystems/BootSector.h"

namespace kovra {
namespace {

// FAT12 has fewer than 4085 clusters, FAT16 fewer than 65525: the rule that decides the entry width.
constexpr uint64_t kFat12Limit = 4085;
constexpr uint64_t kFat16Limit = 65525;

struct BpbFat {
  uint32_t bps, spc, reserved, fats, rootEntries, spf;
  uint64_t totalSectors, rootDirSectors, dataStart, clusters;
};

BpbFat ReadFatBpb(const uint8_t* s, bool fat32) {
  BpbFat b{};
  b.bps = LoadLE16(s + 0x0B);
  b.spc = s[0x0D];
  b.reserved = LoadLE16(s + 0x0E);
  b.fats = s[0x10];
  b.rootEntries = fat32 ? 0 : LoadLE16(s + 0x11);
  b.spf = fat32 ? LoadLE32(s + 0x24) : LoadLE16(s + 0x16);
  const uint16_t total16 = LoadLE16(s + 0x13);
  b.totalSectors = total16 ? total16 : LoadLE32(s + 0x20);
  b.rootDirSectors = b.bps ? (uint64_t(b.rootEntries) * 32 + b.bps - 1) / b.bps : 0;
  b.dataStart = uint64_t(b.reserved) + uint64_t(b.fats) * b.spf + b.rootDirSectors;
  b.clusters = (b.spc && b.totalSectors > b.dataStart) ? (b.totalSectors - b.dataStart) / b.spc : 0;
  return b;
}

bool FillFat(NIMB_CDiskDrive& d, const uint8_t* s, bool fat32) {
  const BpbFat b = ReadFatBpb(s, fat32);
  // The FAT32 test allows a sector size of 0; the file system's sector is then the device's.
  const uint32_t fsBps = b.bps ? b.bps : d.m_nBytesPerSector;
  const uint32_t scale = SectorScale(fsBps, d.m_nBytesPerSector);
  if (!scale || b.spc == 0 || b.reserved == 0 || b.fats == 0 || b.spf == 0) return false;
  const uint64_t rootDirSectors = b.bps ? b.rootDirSectors : (uint64_t(b.rootEntries) * 32 + fsBps - 1) / fsBps;
  const uint64_t dataStart = uint64_t(b.reserved) + uint64_t(b.fats) * b.spf + rootDirSectors;
  // Structures inside the volume the boot sector describes.
  if (b.totalSectors && dataStart >= b.totalSectors) return false;
  if (!fat32 && b.rootEntries == 0) return false;

  const uint64_t spc = uint64_t(b.spc) * scale;
  const uint64_t bytesPerCluster = spc * d.m_nBytesPerSector;
  if (bytesPerCluster > (1u << 25)) return false;
  d.m_nSectorsPerCluster = uint32_t(spc);
  d.m_nBytesPerCluster = uint32_t(bytesPerCluster);
  d.m_nSectorsPerFat = uint32_t(uint64_t(b.spf) * scale);
  d.m_nFatCount = b.fats;
  d.m_nReservedSectors = uint64_t(b.reserved) * scale;
  d.m_nFirstFatSector = d.m_nReservedSectors;
  // The readers use the second table; a volume with one table has only the first.
  d.m_nSecondFatSector = b.fats >= 2 ? d.m_nFirstFatSector + d.m_nSectorsPerFat : d.m_nFirstFatSector;
  d.m_nDataStartSector = d.m_nFirstFatSector + uint64_t(b.fats) * d.m_nSectorsPerFat;
  if (fat32) {
    d.m_nRootCluster = LoadLE32(s + 0x2C);
    d.m_nFatEntryBits = 32;
  } else {
    d.m_nRootDirEntries = b.rootEntries;
    d.m_nRootDirSectors = rootDirSectors * scale;
    // The entry width follows the volume's cluster count, whatever test accepted it.
    d.m_nFatEntryBits = b.clusters < kFat12Limit ? 12 : 16;
  }
  // Clusters in the part of the device that follows the data region (cluster 2 onwards), no more than
  // the allocation table can describe.
  const uint64_t cluster2 = d.m_nDataStartSector + d.m_nRootDirSectors;
  const uint64_t volume = DeviceVolumeSectors(d);
  uint64_t clusters = volume > cluster2 ? (volume - cluster2) / spc : 0;
  const uint64_t tableEntries = uint64_t(d.m_nSectorsPerFat) * d.m_nBytesPerSector * 8 / d.m_nFatEntryBits;
  const uint64_t tableClusters = tableEntries > 2 ? tableEntries - 2 : 0;
  if (clusters > tableClusters) clusters = tableClusters;
  if (fat32 && clusters > 0x0FFFFFF5) clusters = 0x0FFFFFF5;
  d.m_nTotalClusters = uint32_t(clusters);
  if (fat32 && (d.m_nRootCluster < 2 || (clusters && d.m_nRootCluster > clusters + 1))) return false;
  return true;
}

}  // namespace

int IsFat16BootSector(const uint8_t* s) {
  if (LoadLE16(s + 0x22) == 0) return 0;
  if (LoadLE32(s + 0x39) == 0) return 0;
  if (LoadLE16(s + 0x0B) % 512 != 0) return 0;
  if (s[0x10] != 2) return 0;
  if (!PowerOfTwoTest(s[0x0D])) return 0;
  if (LoadLE16(s + 0x11) != 512) return 0;
  if (LoadLE16(s + 0x0E) == 0) return 0;
  return 1;
}

int IsFat32BootSector(const uint8_t* s) {
  const uint16_t bps = LoadLE16(s + 0x0B);
  if (bps != 0 && !(bps % 512 == 0 && (bps == 512 || (bps / 512) % 2 == 0))) return 0;
  if (s[0x10] != 2) return 0;
  if (!PowerOfTwoTest(s[0x0D])) return 0;
  if (LoadLE32(s + 0x2C) != 2) return 0;
  if (LoadLE16(s + 0x32) != 6) return 0;
  if (LoadLE16(s + 0x30) != 1) return 0;
  return 1;
}

int IsPlainFatBootSector(const uint8_t* s) {
  if (!(s[0] == 0xEB || s[0] == 0xE9)) return 0;
  const BpbFat b = ReadFatBpb(s, false);
  if (!(b.bps == 512 || b.bps == 1024 || b.bps == 2048 || b.bps == 4096)) return 0;
  if (!IsPowerOfTwo(b.spc) || b.spc > 128) return 0;
  if (b.reserved == 0 || b.fats == 0 || b.fats > 4) return 0;
  if (b.rootEntries == 0 || b.spf == 0 || b.totalSectors == 0) return 0;
  const uint8_t media = s[0x15];
  if (media != 0xF0 && media < 0xF8) return 0;
  if (b.dataStart >= b.totalSectors || b.clusters == 0 || b.clusters >= kFat16Limit) return 0;
  // The table must have an entry for every cluster.
  const uint64_t bits = b.clusters < kFat12Limit ? 12 : 16;
  if (uint64_t(b.spf) * b.bps * 8 / bits < b.clusters + 2) return 0;
  return 1;
}

bool FillFatLayout(NIMB_CDiskDrive& drive, const uint8_t* sector) { return FillFat(drive, sector, false); }
bool FillFat32Layout(NIMB_CDiskDrive& drive, const uint8_t* sector) { return FillFat(drive, sector, true); }

const char* FatLayoutLabel(const NIMB_CDiskDrive& drive) { return drive.m_nFatEntryBits == 12 ? "FAT12" : "FAT16"; }

}  // namespace kovra
