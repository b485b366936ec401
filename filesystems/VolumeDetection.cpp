#include "filesystems/VolumeDetection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

// A count byte passes when it is non-zero and 1 or even.
bool PowerOfTwoTest(uint8_t v) { return v != 0 && (v == 1 || v % 2 == 0); }
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool HasName(const uint8_t* s, const char* name) { return std::memcmp(s + 3, name, 8) == 0; }

// Both 32-bit halves ANDed together are not all ones, and the value is non-zero.
bool PlausibleNtfs64(uint64_t v) { return v != 0 && (uint32_t(v) & uint32_t(v >> 32)) != 0xFFFFFFFFu; }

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

void ClearLayout(NIMB_CDiskDrive& d) {
  d.m_nSectorsPerCluster = 0;
  d.m_nBytesPerCluster = 0;
  d.m_nTotalClusters = 0;
  d.m_nSectorsPerFat = 0;
  d.m_nFirstFatSector = 0;
  d.m_nSecondFatSector = 0;
  d.m_nDataStartSector = 0;
  d.m_nFatOffset = 0;
  d.m_nClusterHeapOffset = 0;
  d.m_nRootCluster = 0;
  d.m_nRootDirSector = 0;
  d.m_nMftCluster = 0;
  d.m_nMftStartSector = 0;
  d.m_nMftMirrCluster = 0;
  d.m_nSectorsPerMftRecord = 0;
  d.m_nBytesPerMftRecord = 0;
  d.m_nSectorsPerIndexRecord = 0;
  d.m_nBytesPerIndexRecord = 0;
  d.m_nFatEntryBits = 0;
  d.m_nFatCount = 0;
  d.m_nReservedSectors = 0;
  d.m_nRootDirEntries = 0;
  d.m_nRootDirSectors = 0;
  d.m_nDetectedKind = 0;
}

// Device sectors per file-system sector: the file system's sector must be a whole number of device
// sectors. 0 when it is not.
uint32_t SectorScale(uint32_t fsBps, uint32_t deviceBps) {
  if (fsBps == 0 || deviceBps == 0 || fsBps < deviceBps || fsBps % deviceBps) return 0;
  return fsBps / deviceBps;
}

// Sectors of the volume: m_nTotalSectors (the volume's own length when it was chosen from a listing or a
// partition table), no more than the device holds after the volume's start.
uint64_t DeviceVolumeSectors(const NIMB_CDiskDrive& d) {
  const uint64_t deviceSectors = d.m_nBytesPerSector ? d.SizeInBytes() / d.m_nBytesPerSector : 0;
  const uint64_t afterStart = deviceSectors > d.m_nVolumeStartSector ? deviceSectors - d.m_nVolumeStartSector : 0;
  return std::min(d.m_nTotalSectors, afterStart);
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

// Size of an NTFS record from its signed count byte: negative gives 2^-c bytes, positive c clusters.
uint64_t NtfsRecordBytes(uint8_t c, uint64_t bytesPerCluster) {
  const int8_t sc = int8_t(c);
  if (sc < 0) return -sc < 32 ? uint64_t(1) << -sc : 0;
  return uint64_t(sc) * bytesPerCluster;
}

bool FillNtfs(NIMB_CDiskDrive& d, const uint8_t* s) {
  const uint32_t scale = SectorScale(LoadLE16(s + 0x0B), d.m_nBytesPerSector);
  if (!scale) return false;
  // Clusters of more than 128 sectors are written as a negative power of two.
  const uint8_t spcByte = s[0x0D];
  uint64_t spcFs = spcByte <= 0x80 ? spcByte : (256 - spcByte < 32 ? uint64_t(1) << (256 - spcByte) : 0);
  const uint64_t spc = spcFs * scale;
  const uint64_t bps = d.m_nBytesPerSector;
  const uint64_t bytesPerCluster = spc * bps;
  if (spc == 0 || bytesPerCluster > (1u << 31)) return false;
  const uint64_t mftRecord = NtfsRecordBytes(s[0x40], bytesPerCluster);
  const uint64_t indexRecord = NtfsRecordBytes(s[0x44], bytesPerCluster);
  if (mftRecord < bps || mftRecord % bps || mftRecord > 0xFFFF || mftRecord / bps > 0xFF) return false;
  if (indexRecord == 0) return false;
  const uint64_t volumeSectors = LoadLE64(s + 0x28) * scale;
  const uint64_t mftCluster = LoadLE64(s + 0x30);
  const uint64_t mirrCluster = LoadLE64(s + 0x38);
  if (mftCluster >= volumeSectors / spc || mirrCluster >= volumeSectors / spc) return false;

  d.m_nSectorsPerCluster = uint32_t(spc);
  d.m_nBytesPerCluster = uint32_t(bytesPerCluster);
  d.m_nMftCluster = mftCluster;
  d.m_nMftMirrCluster = mirrCluster;
  d.m_nMftStartSector = spc * mftCluster;
  d.m_nBytesPerMftRecord = uint16_t(mftRecord);
  d.m_nSectorsPerMftRecord = uint8_t(mftRecord / bps);
  d.m_nBytesPerIndexRecord = uint32_t(indexRecord);
  // Index records are not read; a size that does not fit the 8-bit field is recorded as 0 sectors.
  d.m_nSectorsPerIndexRecord = indexRecord / bps <= 0xFF ? uint8_t(indexRecord / bps) : 0;
  return true;
}

bool FillExFat(NIMB_CDiskDrive& d, const uint8_t* s) {
  const uint8_t bpsShift = s[0x6C];
  const uint8_t spcShift = s[0x6D];
  if (bpsShift < 9 || bpsShift > 12 || bpsShift + spcShift > 25) return false;
  const uint32_t scale = SectorScale(1u << bpsShift, d.m_nBytesPerSector);
  if (!scale) return false;
  const uint64_t spc = (uint64_t(1) << spcShift) * scale;
  const uint64_t volumeLength = LoadLE64(s + 0x48);  // in file-system sectors
  const uint32_t fatOffset = LoadLE32(s + 0x50);
  const uint32_t fatLength = LoadLE32(s + 0x54);
  const uint32_t heapOffset = LoadLE32(s + 0x58);
  const uint32_t clusterCount = LoadLE32(s + 0x5C);
  const uint32_t rootCluster = LoadLE32(s + 0x60);
  if (fatOffset == 0 || fatLength == 0 || heapOffset < uint64_t(fatOffset) + fatLength) return false;
  if (volumeLength <= heapOffset) return false;
  uint64_t clusters = (volumeLength - heapOffset) / (uint64_t(1) << spcShift);
  if (clusterCount && clusterCount < clusters) clusters = clusterCount;
  // The allocation table must be able to describe them.
  const uint64_t tableClusters = uint64_t(fatLength) * (uint64_t(1) << bpsShift) / 4;
  if (tableClusters < 2) return false;
  if (clusters > tableClusters - 2) clusters = tableClusters - 2;
  if (clusters > 0xFFFFFFF5u) clusters = 0xFFFFFFF5u;
  if (rootCluster < 2 || rootCluster > clusters + 1) return false;

  d.m_nSectorsPerCluster = uint32_t(spc);
  d.m_nBytesPerCluster = uint32_t(spc * d.m_nBytesPerSector);
  d.m_nFatOffset = uint64_t(fatOffset) * scale;
  d.m_nClusterHeapOffset = uint64_t(heapOffset) * scale;
  d.m_nRootCluster = rootCluster;
  d.m_nTotalClusters = uint32_t(clusters);
  d.m_nRootDirSector = uint64_t(rootCluster - 2) * spc + d.m_nVolumeStartSector + d.m_nClusterHeapOffset;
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

int IsNtfsBootSector(const uint8_t* s) {
  if (!HasName(s, "NTFS    ")) return 0;
  if (s[0] == 0 || s[1] == 0 || s[2] != 0x90) return 0;
  if (LoadLE32(s + 0x20) != 0 || LoadLE16(s + 0x24) != 0x80) return 0;
  if (LoadLE16(s + 0x0B) % 2 != 0) return 0;
  if (!PowerOfTwoTest(s[0x0D])) return 0;
  if (!PowerOfTwoTest(s[0x40]) || !PowerOfTwoTest(s[0x44])) return 0;
  if (!PlausibleNtfs64(LoadLE64(s + 0x30)) || !PlausibleNtfs64(LoadLE64(s + 0x38)) ||
      !PlausibleNtfs64(LoadLE64(s + 0x28)))
    return 0;
  return 1;
}

int IsExFatBootSector(const uint8_t* s) {
  if (!HasName(s, "EXFAT   ")) return 0;
  if (s[0] == 0 || s[2] != 0x90 || s[0x6C] == 0) return 0;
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

int DetectVolumeLayout(NIMB_CDiskDrive& drive) {
  ClearLayout(drive);
  if (!drive.IsOpen() || drive.m_nBytesPerSector == 0) return 0;
  std::vector<uint8_t> sector(std::max<size_t>(drive.m_nBytesPerSector, kBootSectorBytes), 0);
  drive.ReadSectors(sector.data(), drive.m_nBytesPerSector, drive.m_nVolumeStartSector, 1);
  const uint8_t* s = sector.data();

  uint8_t kind = kFsKindUnknown;
  bool filled = false;
  if (IsFat16BootSector(s)) {
    kind = kFsKindFat;
    filled = FillFat(drive, s, false);
  } else if (IsFat32BootSector(s)) {
    kind = kFsKindFat32;
    filled = FillFat(drive, s, true);
  } else if (IsNtfsBootSector(s)) {
    kind = kFsKindNtfs;
    filled = FillNtfs(drive, s);
  } else if (IsExFatBootSector(s)) {
    kind = kFsKindExFat;
    filled = FillExFat(drive, s);
  } else if (IsPlainFatBootSector(s)) {
    kind = kFsKindFat;
    filled = FillFat(drive, s, false);
  }
  if (!filled) {
    ClearLayout(drive);
    return 0;
  }
  drive.m_nDetectedKind = kind;
  return 1;
}

const char* FileSystemLabel(const NIMB_CDiskDrive& drive) {
  switch (drive.m_nDetectedKind) {
    case kFsKindFat: return drive.m_nFatEntryBits == 12 ? "FAT12" : "FAT16";
    case kFsKindFat32: return "FAT32";
    case kFsKindNtfs: return "NTFS";
    case kFsKindExFat: return "exFAT";
    default: return "unknown";
  }
}

}  // namespace kovra
