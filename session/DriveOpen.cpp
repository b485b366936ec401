/*
 * Opens a drive-list entry and limits the drive object to the chosen volume. OpenChosenDrive opens
 * the device, applies the range, copies the entry's facts and, for Deleted Recovery, detects the
 * volume's layout. ApplyVolumeRange either sets sector fields or puts a CVolumeWindowDevice around
 * the device, and VolumeRangeOf recovers the range from either form.
 */
#include "session/DriveOpen.h"

#include <algorithm>

#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra {

CVolumeWindowDevice::CVolumeWindowDevice(std::unique_ptr<IBlockDevice> inner, uint64_t startByte, uint64_t lengthBytes)
    : m_pInner(std::move(inner)), m_nStart(startByte), m_nLength(0) {
  const uint64_t innerSize = m_pInner ? m_pInner->SizeInBytes() : 0;
  // The length is cut to what the inner device holds: 1000 bytes with a start of 900 and a length
  // of 500 leave 100. A start at or past the end leaves 0, and ReadAt then returns 0 for every
  // offset.
  if (m_nStart < innerSize) m_nLength = std::min(lengthBytes, innerSize - m_nStart);
}

int64_t CVolumeWindowDevice::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (!m_pInner || offset >= m_nLength) return 0;
  count = size_t(std::min<uint64_t>(count, m_nLength - offset));
  return m_pInner->ReadAt(m_nStart + offset, buffer, count);
}

int ApplyVolumeRange(NIMB_CDiskDrive& drive, const VolumeRange& range, RecoveryMethod method, std::string& error) {
  if (!drive.IsOpen() || drive.m_nBytesPerSector == 0) {
    error = "The medium is not open.";
    return 0;
  }
  const uint64_t size = drive.SizeInBytes();
  const uint32_t bps = drive.m_nBytesPerSector;
  // The start must be a whole number of sectors: byte 32256 is sector 63 with 512-byte sectors,
  // but is refused with 4096-byte ones.
  if (range.m_nStartByte % bps != 0) {
    error = "The volume does not start on a sector boundary of the medium (" + std::to_string(bps) +
            "-byte sectors).";
    return 0;
  }
  if (range.m_nStartByte >= size || range.m_nLengthBytes == 0) {
    error = "The volume lies outside the medium.";
    return 0;
  }
  const uint64_t length = std::min(range.m_nLengthBytes, size - range.m_nStartByte);
  // Deleted Recovery keeps the device whole and records where the volume starts, so its sector
  // numbers need that start added. Otherwise the window makes the volume's first byte offset 0.
  if (method == RecoveryMethod::Deleted) {
    drive.m_nVolumeStartSector = range.m_nStartByte / bps;
    drive.m_nTotalSectors = length / bps;
  } else {
    // The window takes ownership of the open device, and the drive has none until AttachDevice
    // succeeds. After a failure the drive object is of no further use, and OpenChosenDrive drops
    // it.
    auto window = std::make_unique<CVolumeWindowDevice>(std::move(drive.m_hDevice), range.m_nStartByte, length);
    if (!drive.AttachDevice(std::move(window))) {
      error = drive.m_strLastError;
      return 0;
    }
  }
  drive.m_nOpenKind = 2;
  return 1;
}

std::optional<VolumeRange> VolumeRangeOf(const NIMB_CDiskDrive& drive) {
  // The window is asked first, since a drive attached to one need not have a start sector set.
  if (const auto* window = dynamic_cast<const CVolumeWindowDevice*>(drive.m_hDevice.get()))
    return VolumeRange{window->StartByte(), window->SizeInBytes()};
  if (drive.m_nVolumeStartSector != 0)
    return VolumeRange{drive.m_nVolumeStartSector * drive.m_nBytesPerSector,
                       drive.m_nTotalSectors * drive.m_nBytesPerSector};
  return std::nullopt;
}

int OpenChosenDrive(const DriveListEntry& entry, RecoveryMethod method, const BlockDeviceOpener& opener,
                    std::unique_ptr<NIMB_CDiskDrive>& drive, std::string& error) {
  // The caller's drive is cleared first and set only at the end, so it is null after every
  // failure.
  drive.reset();
  auto opened = std::make_unique<NIMB_CDiskDrive>(opener);
  if (!opened->OpenDevice(entry.m_strDeviceId)) {
    error = opened->m_strLastError.empty() ? "The drive could not be opened." : opened->m_strLastError;
    return 0;
  }
  // Either field marks a partition; entries for the system's own drives and volumes leave both at
  // 0.
  const bool insideMedium = entry.m_nPartitionNumber != 0 || entry.m_nStartByte != 0;
  if (insideMedium) {
    if (!ApplyVolumeRange(*opened, VolumeRange{entry.m_nStartByte, entry.m_nSize}, method, error)) return 0;
  } else {
    // The listed size, in the device's own sectors (for 512-byte sectors this is the size / 512).
    opened->m_nVolumeStartSector = 0;
    // A listed size of 0 keeps the sector count that opening the device gave.
    if (entry.m_nSize != 0) opened->m_nTotalSectors = entry.m_nSize / opened->m_nBytesPerSector;
  }
  opened->m_nFileSystem = FileSystemKindFromName(entry.m_strFileSystem);
  opened->m_nDriveKind = entry.m_nKind;
  opened->m_nRecoveryMethod = method == RecoveryMethod::Lost ? 1 : 0;
  if (entry.m_nKind != 0) opened->m_strSerialNumber = entry.m_strSerialNumber;
  else opened->m_nVolumeSerial = entry.m_nVolumeSerial;

  if (method == RecoveryMethod::Deleted) {
    DetectVolumeLayout(*opened);
    // The MFT runs are loaded only after the range and the layout are set.
    if (opened->m_nFileSystem == kFsKindNtfs) LoadMftRuns(*opened, nullptr);
  }
  drive = std::move(opened);
  return 1;
}

}  // namespace kovra
