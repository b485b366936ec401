#pragma once
// The boot sector of FAT12, FAT16 and FAT32 volumes: the tests that recognise it and the layout it gives.
#include <cstdint>

#include "core/DiskDrive.h"

namespace kovra {

// The tests of the boot sector (`sector` points at 512 bytes). 1 accepts, 0 refuses.
// FAT16 with 512 root entries, two tables and a 32-bit sector count (volumes of 32 MiB and more):
int IsFat16BootSector(const uint8_t* sector);
int IsFat32BootSector(const uint8_t* sector);
// Any other sound FAT12 or FAT16 boot sector (16-bit sector count, root entry counts other than 512, one
// table): sector size, cluster size, reserved sectors, tables and root entries all plausible, and fewer
// than 65525 clusters. Tried after every other file system's test.
int IsPlainFatBootSector(const uint8_t* sector);

// Fill the FAT layout fields of the drive object (cluster geometry, tables, data start, root folder,
// entry width, clusters the table and the device hold) from an accepted boot sector. False when the
// geometry is not usable (sector size not a multiple of the device's, structures outside the volume).
bool FillFatLayout(NIMB_CDiskDrive& drive, const uint8_t* sector);
bool FillFat32Layout(NIMB_CDiskDrive& drive, const uint8_t* sector);

// "FAT12" or "FAT16", by the entry width of a filled FAT layout.
const char* FatLayoutLabel(const NIMB_CDiskDrive& drive);

}  // namespace kovra
