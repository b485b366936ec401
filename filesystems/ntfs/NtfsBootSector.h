#pragma once
// The boot sector of NTFS volumes: the test that recognises it and the layout it gives.
#include <cstdint>

#include "core/DiskDrive.h"

namespace kovra {

// Needs "NTFS    " at byte 3 (`sector` points at 512 bytes). 1 accepts, 0 refuses.
int IsNtfsBootSector(const uint8_t* sector);

// Fills the NTFS layout fields (cluster geometry, $MFT and $MFTMirr clusters, record sizes) from an
// accepted boot sector. False when the geometry is not usable.
bool FillNtfsLayout(NIMB_CDiskDrive& drive, const uint8_t* sector);

}  // namespace kovra
