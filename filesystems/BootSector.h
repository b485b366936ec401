#pragma once
// Helpers the boot-sector tests and layout fills of every file system share.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/DiskDrive.h"

namespace kovra {

constexpr size_t kBootSectorBytes = 512;

// A count byte passes when it is non-zero and 1 or even.
inline bool PowerOfTwoTest(uint8_t v) { return v != 0 && (v == 1 || v % 2 == 0); }
inline bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The 8-byte file-system name at byte 3 of the boot sector.
inline bool HasBootName(const uint8_t* s, const char* name) { return std::memcmp(s + 3, name, 8) == 0; }

// Device sectors per file-system sector: the file system's sector must be a whole number of device
// sectors. 0 when it is not.
inline uint32_t SectorScale(uint32_t fsBps, uint32_t deviceBps) {
  if (fsBps == 0 || deviceBps == 0 || fsBps < deviceBps || fsBps % deviceBps) return 0;
  return fsBps / deviceBps;
}

// Sectors of the volume: m_nTotalSectors (the volume's own length when it was chosen from a listing or a
// partition table), no more than the device holds after the volume's start.
inline uint64_t DeviceVolumeSectors(const NIMB_CDiskDrive& d) {
  const uint64_t deviceSectors = d.m_nBytesPerSector ? d.SizeInBytes() / d.m_nBytesPerSector : 0;
  const uint64_t afterStart = deviceSectors > d.m_nVolumeStartSector ? deviceSectors - d.m_nVolumeStartSector : 0;
  return std::min(d.m_nTotalSectors, afterStart);
}

}  // namespace kovra
