#pragma once
// What the system reports about its disks and volumes, before the drive list applies its rules.
// Implemented in platform/ (on Linux: sysfs, the udev database and libblkid); tests supply fixed answers.
// Texts are UTF-8 as the system gives them; the drive list converts them to UTF-16.
#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// File-system facts of one volume, read from its first sectors.
struct VolumeFacts {
  bool m_bFound = false;        // a file system was recognised
  std::string m_strFileSystem;  // "FAT", "FAT32", "NTFS", "exFAT", else the system's own name ("ext4")
  std::string m_strLabel;       // empty when the volume has none
  bool m_bHasSerial = false;
  uint32_t m_nVolumeSerial = 0;  // 32-bit volume serial number (see the prober for how it is derived)
};

class IVolumeProber {
 public:
  virtual ~IVolumeProber() = default;
  // Recognises the file system of the byte range [offset, offset + size) of `path` (a block device or an
  // image file); size 0 means to the end. Opens read-only and never writes. An unreadable or unrecognised
  // range yields m_bFound false.
  virtual VolumeFacts Probe(const std::string& path, uint64_t offset, uint64_t size) = 0;
};

// How the system classes the medium a volume lives on.
enum class DriveType : uint32_t { Fixed = 0, Removable = 1, Optical = 2 };

// One whole disk.
struct DiscoveredDisk {
  std::string m_strCaption;     // vendor and model, as the system names the disk
  std::string m_strDeviceNode;  // "/dev/sda"
  std::string m_strSerial;      // as the system reports it (trimmed); empty when it reports none
  uint64_t m_nSize = 0;         // bytes; 0 for an empty card reader
  uint32_t m_nBytesPerSector = 0;  // logical sector size; 0 when the system reports none
  DriveType m_nType = DriveType::Fixed;
};

// One volume: a partition, or a disk that holds a file system without a partition table.
struct DiscoveredVolume {
  std::string m_strDeviceNode;  // "/dev/sdb1"
  uint64_t m_nSize = 0;         // bytes
  DriveType m_nType = DriveType::Fixed;
  VolumeFacts m_facts;
};

class IDriveDiscovery {
 public:
  virtual ~IDriveDiscovery() = default;
  // Whole disks in the system's order. Loop devices, RAM disks and optical drives are not disks here.
  virtual std::vector<DiscoveredDisk> PhysicalDrives() = 0;
  // Volumes in the system's order, with their file-system facts (as far as they can be read without
  // opening the device when the caller lacks the right to).
  virtual std::vector<DiscoveredVolume> LogicalDrives() = 0;
  // The prober the discovery uses; also serves the partitions of disk images.
  virtual IVolumeProber& Prober() = 0;
};

}  // namespace kovra
