#pragma once
// Which file system a volume holds and where it keeps its structures, from the volume's boot sector.
//
// The four boot-sector tests each look at a copy of the first 512 bytes and have no side effects. They are
// tried in a fixed order (FAT, FAT32, NTFS, exFAT, then the plain FAT test), and the first that accepts
// fills the layout fields of the drive object (core/DiskDrive.h). No test accepts another file system's
// boot sector: NTFS and exFAT need their own name at byte 3, and every filled layout is checked (sector and
// cluster sizes, structures inside the volume) before a reader may use it.
#include <cstdint>

#include "core/DiskDrive.h"

namespace kovra {

// File-system kinds (NIMB_CDiskDrive::m_nFileSystem).
enum : uint8_t {
  kFsKindUnknown = 0,
  kFsKindFat = 1,    // FAT12 and FAT16
  kFsKindFat32 = 2,
  kFsKindNtfs = 3,
  kFsKindExFat = 4,
};

constexpr size_t kBootSectorBytes = 512;

// The tests of the boot sector (`sector` points at 512 bytes). 1 accepts, 0 refuses.
// FAT16 with 512 root entries, two tables and a 32-bit sector count (volumes of 32 MiB and more):
int IsFat16BootSector(const uint8_t* sector);
int IsFat32BootSector(const uint8_t* sector);
// Needs "NTFS    " at byte 3.
int IsNtfsBootSector(const uint8_t* sector);
// Needs "EXFAT   " at byte 3.
int IsExFatBootSector(const uint8_t* sector);
// Any other sound FAT12 or FAT16 boot sector (16-bit sector count, root entry counts other than 512, one
// table): sector size, cluster size, reserved sectors, tables and root entries all plausible, and fewer
// than 65525 clusters. Tried last.
int IsPlainFatBootSector(const uint8_t* sector);

// Reads sector 0 of the volume (at m_nVolumeStartSector) and fills the layout of the first test that
// accepts. Returns 1 with m_nDetectedKind set to the kind of that test (1 FAT, 2 FAT32, 3 NTFS, 4 exFAT);
// 0 when no test accepts, the read fails or the filled geometry is not usable, in which case the layout is
// all zero. Never changes m_nFileSystem (the caller chooses the kind; the CLI takes m_nDetectedKind).
int DetectVolumeLayout(NIMB_CDiskDrive& drive);

// "FAT12", "FAT16", "FAT32", "NTFS", "exFAT" from the detected layout, for messages; "unknown" otherwise.
const char* FileSystemLabel(const NIMB_CDiskDrive& drive);

}  // namespace kovra
