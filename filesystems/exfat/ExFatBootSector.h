#pragma once
// The boot sector of exFAT volumes: the test that recognises it and the layout it gives.
#include <cstdint>

#include "core/DiskDrive.h"

namespace kovra {

// Needs "EXFAT   " at byte 3 (`sector` points at 512 bytes). 1 accepts, 0 refuses.
int IsExFatBootSector(const uint8_t* sector);

// Fills the exFAT layout fields (cluster geometry, allocation table, cluster heap, root folder, clusters)
// from an accepted boot sector. False when the geometry is not usable.
bool FillExFatLayout(NIMB_CDiskDrive& drive, const uint8_t* sector);

}  // namespace kovra
