#pragma once
// The identity of a scanned medium, as the scan-info file records it and checks it on load.
//
// A saved scan is only worth loading against the medium it was made of: sectors and sizes in the tree
// mean nothing on any other. The file records a serial number (physical drive or whole-medium image) or a
// 32-bit volume serial (logical volume); loading opens the medium again, asks the same identity source and
// refuses a mismatch. Drive discovery plugs in the system's real serial numbers by implementing
// IMediumIdentity; without it, CMediumFingerprint derives an identity from the medium's own size and bytes.
#include <cstdint>
#include <optional>
#include <string>

#include "core/DiskDrive.h"

namespace kovra {

class IMediumIdentity {
 public:
  virtual ~IMediumIdentity() = default;
  // The serial number to record for the physical drive (or whole image) that `drive` has open, and to
  // compare on load. Empty when it cannot be determined (the save is then refused).
  virtual std::u16string DriveSerial(NIMB_CDiskDrive& drive) = 0;
  // The serial number of the logical volume that `drive` has open. `drive.m_nFileSystem` is set (from the
  // scan, or from the file on load) before this is asked. nullopt when it cannot be determined.
  virtual std::optional<uint32_t> VolumeSerial(NIMB_CDiskDrive& drive) = 0;
};

// Identity read from the medium itself, through the drive object:
// - drive serial: "KVFP1-<size in hex>-<64-bit hash in hex>", the hash taken over the size and the bytes:
//   all of them for media up to 16 MiB; otherwise the first and last 64 KiB, 4 KiB at every power-of-two
//   MiB offset (where partitions and their boot sectors usually begin) and 64 windows of 4 KiB spread
//   evenly, about 90 small reads. Saving always works on a readable medium; another medium, or an image
//   of another size, gives another serial, unless the two differ only where no window looks.
// - volume serial: the serial number the file system keeps in its boot sector (FAT16 0x27, FAT32 0x43,
//   NTFS 0x48 low half, exFAT 0x64), which does not change while files are written, so a live volume keeps
//   its identity; for an unknown file system, the hash folded to 32 bits.
// Reads only; moves the drive's shared position like any other reader.
class CMediumFingerprint final : public IMediumIdentity {
 public:
  std::u16string DriveSerial(NIMB_CDiskDrive& drive) override;
  std::optional<uint32_t> VolumeSerial(NIMB_CDiskDrive& drive) override;

  // The 64-bit hash behind both; nullopt when the medium's first sector cannot be read.
  static std::optional<uint64_t> ContentHash(NIMB_CDiskDrive& drive);
};

}  // namespace kovra
