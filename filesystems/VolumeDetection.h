#pragma once
// Which file system a volume holds and where it keeps its structures, from the volume's boot sector.
//
// The boot-sector tests of the file-system table (FileSystems.h) each look at a copy of the first 512
// bytes and have no side effects. They are tried in table order (FAT, FAT32, NTFS, exFAT), then the looser
// tests (plain FAT), and the first that accepts fills the layout fields of the drive object
// (core/DiskDrive.h). No test accepts another file system's boot sector: NTFS and exFAT need their own
// name at byte 3, and every filled layout is checked (sector and cluster sizes, structures inside the
// volume) before a reader may use it.
#include <cstdint>

#include "core/DiskDrive.h"
#include "filesystems/BootSector.h"
#include "filesystems/FileSystems.h"
#include "filesystems/exfat/ExFatBootSector.h"
#include "filesystems/fat/FatBootSector.h"
#include "filesystems/ntfs/NtfsBootSector.h"

namespace kovra {

// Reads sector 0 of the volume (at m_nVolumeStartSector) and fills the layout of the first test that
// accepts. Returns 1 with m_nDetectedKind set to the kind of that test's row; 0 when no test accepts, the
// read fails or the filled geometry is not usable, in which case the layout is all zero. Never changes
// m_nFileSystem (PrepareDeletedRecovery takes m_nDetectedKind).
int DetectVolumeLayout(NIMB_CDiskDrive& drive);

// "FAT12", "FAT16", "FAT32", "NTFS", "exFAT" from the detected layout, for messages; "unknown" otherwise.
const char* FileSystemLabel(const NIMB_CDiskDrive& drive);

}  // namespace kovra
