/*
 * Picks a volume's row from the file-system table by its first sector and lets that row fill the
 * drive's layout fields. The old layout goes first, so a failed detection can't leave stale
 * geometry behind. The kind is stored last, and the label is later looked up from it.
 */
#include "filesystems/VolumeDetection.h"

#include <algorithm>
#include <vector>

namespace kovra {
namespace {

void ClearLayout(NIMB_CDiskDrive& d) {
  d.m_nSectorsPerCluster = 0;
  d.m_nBytesPerCluster = 0;
  d.m_nTotalClusters = 0;
  d.m_nSectorsPerFat = 0;
  d.m_nFirstFatSector = 0;
  d.m_nSecondFatSector = 0;
  d.m_nDataStartSector = 0;
  d.m_nFatOffset = 0;
  d.m_nClusterHeapOffset = 0;
  d.m_nRootCluster = 0;
  d.m_nRootDirSector = 0;
  d.m_nMftCluster = 0;
  d.m_nMftStartSector = 0;
  d.m_nMftMirrCluster = 0;
  d.m_nSectorsPerMftRecord = 0;
  d.m_nBytesPerMftRecord = 0;
  d.m_nSectorsPerIndexRecord = 0;
  d.m_nBytesPerIndexRecord = 0;
  d.m_nNtfsClusters = 0;
  d.m_nFatEntryBits = 0;
  d.m_nFatCount = 0;
  d.m_nReservedSectors = 0;
  d.m_nRootDirEntries = 0;
  d.m_nRootDirSectors = 0;
  d.m_nDetectedKind = 0;
}

// The row whose test accepts `s`: every row's own test in table order, then the looser tests.
const FileSystemRow* AcceptingRow(const uint8_t* s) {
  for (const FileSystemRow& row : FileSystemTable())
    if (row.m_fnIsBootSector(s)) return &row;
  // Starts only once every row's own test has refused, so a loose test can't take a sector that a
  // later row accepts outright.
  for (const FileSystemRow& row : FileSystemTable())
    if (row.m_fnIsLooseBootSector && row.m_fnIsLooseBootSector(s)) return &row;
  return nullptr;
}

}  // namespace

int DetectVolumeLayout(NIMB_CDiskDrive& drive) {
  ClearLayout(drive);
  if (!drive.IsOpen() || drive.m_nBytesPerSector == 0) return 0;
  // At least kBootSectorBytes long, whatever the drive's sector size, because the tests look at a
  // whole boot sector.
  std::vector<uint8_t> sector(std::max<size_t>(drive.m_nBytesPerSector, kBootSectorBytes), 0);
  drive.ReadSectors(sector.data(), drive.m_nBytesPerSector, drive.m_nVolumeStartSector, 1);

  const FileSystemRow* row = AcceptingRow(sector.data());
  // A refused layout ends detection: no further row is tried.
  if (!row || !row->m_fnFillLayout(drive, sector.data())) {
    ClearLayout(drive);
    return 0;
  }
  drive.m_nDetectedKind = row->m_nKind;
  return 1;
}

const char* FileSystemLabel(const NIMB_CDiskDrive& drive) {
  const FileSystemRow* row = FindFileSystem(drive.m_nDetectedKind);
  if (!row) return "unknown";
  return row->m_fnLayoutLabel ? row->m_fnLayoutLabel(drive) : row->m_pszLabel;
}

}  // namespace kovra
