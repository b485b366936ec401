#include "filesystems/ntfs/NtfsBootSector.h"

#include "core/bytes/Endian.h"
#include "filesystems/BootSector.h"

namespace kovra {
namespace {

// Both 32-bit halves ANDed together are not all ones, and the value is non-zero.
bool PlausibleNtfs64(uint64_t v) { return v != 0 && (uint32_t(v) & uint32_t(v >> 32)) != 0xFFFFFFFFu; }

// Size of an NTFS record from its signed count byte: negative gives 2^-c bytes, positive c clusters.
uint64_t NtfsRecordBytes(uint8_t c, uint64_t bytesPerCluster) {
  const int8_t sc = int8_t(c);
  if (sc < 0) return -sc < 32 ? uint64_t(1) << -sc : 0;
  return uint64_t(sc) * bytesPerCluster;
}

}  // namespace

int IsNtfsBootSector(const uint8_t* s) {
  if (!HasBootName(s, "NTFS    ")) return 0;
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

bool FillNtfsLayout(NIMB_CDiskDrive& d, const uint8_t* s) {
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

}  // namespace kovra
