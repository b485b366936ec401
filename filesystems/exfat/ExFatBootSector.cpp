/*
 * Recognises an exFAT boot sector and turns its shifts and offsets into the drive's own sector
 * units. The checks run on locals and the drive is written only after the last one, so a refusal
 * leaves its fields as they were.
 */
#include "filesystems/exfat/ExFatBootSector.h"

#include "core/bytes/Endian.h"
#include "filesystems/BootSector.h"

namespace kovra {

int IsExFatBootSector(const uint8_t* s) {
  if (!HasBootName(s, "EXFAT   ")) return 0;
  if (s[0] == 0 || s[2] != 0x90 || s[0x6C] == 0) return 0;
  return 1;
}

bool FillExFatLayout(NIMB_CDiskDrive& d, const uint8_t* s) {
  const uint8_t bpsShift = s[0x6C];
  const uint8_t spcShift = s[0x6D];
  // Sectors of 512 to 4096 bytes, clusters of at most 2^25 bytes (32 MiB).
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
  // The sum is taken in 64 bits, as two large 32-bit fields could wrap and pass.
  if (fatOffset == 0 || fatLength == 0 || heapOffset < uint64_t(fatOffset) + fatLength) return false;
  if (volumeLength <= heapOffset) return false;
  uint64_t clusters = (volumeLength - heapOffset) / (uint64_t(1) << spcShift);
  if (clusterCount && clusterCount < clusters) clusters = clusterCount;
  // The allocation table must be able to describe them.
  const uint64_t tableClusters = uint64_t(fatLength) * (uint64_t(1) << bpsShift) / 4;
  // Entries take 4 bytes and the first two stand for no cluster: one 512-byte sector holds 128,
  // enough for 126 clusters. Fewer than 2 would make the subtraction below wrap.
  if (tableClusters < 2) return false;
  if (clusters > tableClusters - 2) clusters = tableClusters - 2;
  if (clusters > 0xFFFFFFF5u) clusters = 0xFFFFFFF5u;
  // Numbering starts at 2, so 126 clusters run from 2 to 127.
  if (rootCluster < 2 || rootCluster > clusters + 1) return false;

  d.m_nSectorsPerCluster = uint32_t(spc);
  d.m_nBytesPerCluster = uint32_t(spc * d.m_nBytesPerSector);
  d.m_nFatOffset = uint64_t(fatOffset) * scale;
  d.m_nClusterHeapOffset = uint64_t(heapOffset) * scale;
  d.m_nRootCluster = rootCluster;
  d.m_nTotalClusters = uint32_t(clusters);
  // Counted from the drive's start, unlike the two offsets above, which are relative to the
  // volume.
  d.m_nRootDirSector = uint64_t(rootCluster - 2) * spc + d.m_nVolumeStartSector + d.m_nClusterHeapOffset;
  return true;
}

}  // namespace kovra
