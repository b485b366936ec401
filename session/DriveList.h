#pragma once
// The drive list: one entry per physical drive or logical volume that the drive page offers, the rules
// that decide what is listed, and the texts of its rows. Built on the listing thread from what an
// `IDriveDiscovery` reports; no OS calls here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/CarvingEngine.h"
#include "core/DriveDiscovery.h"

namespace kovra {

struct DriveListEntry {
  std::u16string m_strCaption;       // physical: the model caption; volume: its device node ("/dev/sdb1")
  uint64_t m_nSize = 0;              // bytes
  std::u16string m_strDeviceId;      // the name the drive object opens ("/dev/sda", "/dev/sdb1", an image)
  std::u16string m_strSerialNumber;  // physical drives only; empty when the system reports none
  std::u16string m_strVolumeName;    // volumes only: the label, or "Local Disk" when it has none
  std::u16string m_strFileSystem;    // volumes only: "FAT", "FAT32", "NTFS", "exFAT" or the system's name
  uint32_t m_nVolumeSerial = 0;      // volumes only
  uint32_t m_nBytesPerSector = 0;    // physical drives only
  uint32_t m_nKind = 0;              // 1 physical drive, 0 logical volume

  // A volume inside a medium that is read whole (a partition of a disk image): its number in the
  // partition table (1-based, as partitioning tools number it) and its first byte on that medium.
  // Both 0 for everything the system lists itself.
  uint32_t m_nPartitionNumber = 0;
  uint64_t m_nStartByte = 0;
};

// The physical drives of the latest physical listing, in the system's order. Replaced by every
// `ListPhysicalDrives`; read by the scan-info loader. Set only by the user-interface side (GUI or CLI).
extern std::vector<DriveListEntry> g_PhysicalDrives;

// Logical volumes as the drive page lists them: removable and optical volumes are skipped, and so is a
// volume of size 0 (an empty card reader slot). A volume without a label is named "Local Disk".
std::vector<DriveListEntry> ListLogicalDrives(IDriveDiscovery& discovery);

// Physical drives as the drive page lists them: a drive whose sector size the system does not report, or
// whose size is 0 (a card reader without a card), is skipped. Removable drives are listed.
std::vector<DriveListEntry> ListPhysicalDrives(IDriveDiscovery& discovery);
// The same list without touching `g_PhysicalDrives`, for a listing thread: its caller installs the list on
// the thread that owns the global.
std::vector<DriveListEntry> ReadPhysicalDrives(IDriveDiscovery& discovery);

// The whole listing for a recovery method, in the page's order: logical volumes, then (Lost Recovery only)
// physical drives. The physical listing replaces `g_PhysicalDrives`; a Deleted Recovery listing leaves it.
std::vector<DriveListEntry> ListDrives(IDriveDiscovery& discovery, RecoveryMethod method);

// The stored form of a drive serial number that the system gives hex-encoded with the two bytes of every
// 16-bit word swapped: swap each complete group of four characters (ABCD -> CDAB), trim '2', '0', '&', '.'
// and '_' from both ends, decode pairs of characters into bytes, keep the bytes that are digits or capital
// letters. A last character without a partner is ignored.
std::u16string NormalizeSerialNumber(std::u16string_view text);

// The first column of a row: "<label> - <caption>" for a volume, the caption for a physical drive.
std::u16string DriveRowName(const DriveListEntry& entry);

// The size column: "%.2f GB" of the size times 2^-30 in single precision.
std::string FormatDriveSize(uint64_t bytes);

}  // namespace kovra
