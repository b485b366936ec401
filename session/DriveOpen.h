#pragma once
// Opening what the user chose from the drive list: a physical drive, a volume, or a partition inside a
// medium that is read whole (a disk image), and preparing it for the chosen recovery method.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/BlockDevice.h"
#include "core/CarvingEngine.h"
#include "core/DiskDrive.h"
#include "session/DriveList.h"
#include "session/ScanInfo.h"

namespace kovra {

// A byte range of another medium, read as a medium of its own: byte 0 of the window is byte `startByte`
// of the inner medium, and nothing past `lengthBytes` (or past the inner medium's end) is delivered.
// Owns the inner medium. Reads only.
class CVolumeWindowDevice final : public IBlockDevice {
 public:
  CVolumeWindowDevice(std::unique_ptr<IBlockDevice> inner, uint64_t startByte, uint64_t lengthBytes);

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  uint64_t SizeInBytes() const override { return m_nLength; }
  uint32_t ReportedSectorSize() const override { return m_pInner->ReportedSectorSize(); }

  uint64_t StartByte() const { return m_nStart; }

 private:
  std::unique_ptr<IBlockDevice> m_pInner;
  uint64_t m_nStart;
  uint64_t m_nLength;
};

// Where a volume lies inside the medium that the drive object has open, in bytes (the scan-info file
// records the same range).
using VolumeRange = ScanInfoVolumeRange;

// Makes the opened drive (the whole medium) read the volume `range` for `method`:
// - Deleted Recovery: m_nVolumeStartSector = start / m_nBytesPerSector and m_nTotalSectors = length /
//   m_nBytesPerSector; every file-system reader adds the start sector.
// - Lost Recovery: the drive reads through a CVolumeWindowDevice, so that the volume is carved from its
//   own first sector, as when the system opens a partition directly; m_nVolumeStartSector stays 0.
// m_nOpenKind becomes 2 (logical volume). Returns 0 with the reason in `error` when the range does not
// start on a sector boundary or starts past the end of the medium; a range reaching past the end is cut.
int ApplyVolumeRange(NIMB_CDiskDrive& drive, const VolumeRange& range, RecoveryMethod method, std::string& error);

// The volume range ApplyVolumeRange gave the drive; none for a drive that reads its whole medium.
std::optional<VolumeRange> VolumeRangeOf(const NIMB_CDiskDrive& drive);

// The work of "Next" on the drive page: creates a drive object for `entry`, opens it read-only through
// `opener` with the entry's device id, and sets what the scan and the scan-info file need:
// m_nVolumeStartSector (0, or the partition's start for a partition of a medium read whole),
// m_nTotalSectors (the listed size in device sectors), m_nFileSystem from the listed file-system name,
// m_nDriveKind from the entry, m_nRecoveryMethod (1 Lost, 0 Deleted), and the serial number (physical
// drive) or volume serial (volume). For Deleted Recovery it then detects the volume layout and, on NTFS,
// loads the $MFT runs; how detection went shows in m_nDetectedKind (0: not recognised).
// Returns 1 with `drive` set; 0 with `drive` empty and the reason in `error` when the device cannot be
// opened (permission: run as root; missing device; no sector size) or the partition cannot be placed.
int OpenChosenDrive(const DriveListEntry& entry, RecoveryMethod method, const BlockDeviceOpener& opener,
                    std::unique_ptr<NIMB_CDiskDrive>& drive, std::string& error);

}  // namespace kovra
