#pragma once
// The drive object: one opened medium with its sector size, size, and a shared read position.
//
// Sector numbers and byte positions are 64-bit everywhere. `ReadSectors` addresses in the device's own
// sectors (`m_nBytesPerSector`); carving code addresses in 512-byte units through `ReadBytesAt`.
// Single-threaded: during a scan only the worker reads; afterwards only the user-interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BlockDevice.h"

namespace kovra {

// One run of a non-resident NTFS attribute: `m_nLength` clusters starting at cluster `m_nLcn`
// (`m_nLcn` < 0 for a sparse run).
struct DataRun {
  int64_t m_nLcn = 0;
  uint64_t m_nLength = 0;
};

class NIMB_CDiskStorageMd {
 public:
  virtual ~NIMB_CDiskStorageMd();
  // Opens the named medium read-only; non-zero on success. On failure `m_strLastError` says why.
  virtual int OpenDevice(const std::u16string& name) = 0;

  // Binds an already-opened device (used by OpenDevice and by tests): finds the sector size (reported by
  // the system, else probed) and the size. Returns 0 and sets `m_strLastError` when the sector size cannot
  // be found.
  int AttachDevice(std::unique_ptr<IBlockDevice> device);

  // Tries reads of 512, 1024 ... 66048 bytes at the current position; the first that succeeds is the sector
  // size. Position back to 0 afterwards. Returns 0 when no size could be read.
  int ProbeSectorSize();
  // Size of the medium in bytes; 0 (size untouched) without an open device.
  int QueryDeviceSize(uint64_t& size) const;
  // Positions at sector x m_nBytesPerSector when `positionFlag` is set, then reads `byteCount` bytes from the
  // current position. Non-zero when the read succeeded (a read at or past the end delivers nothing and
  // leaves the buffer as the caller prepared it; it then answers 0).
  int ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector, int positionFlag);
  // Positions at `byteOffset` and reads `count` bytes; same rules as ReadSectors. Returns bytes delivered,
  // or -1 on an I/O error.
  int64_t ReadBytesAt(void* buffer, size_t count, uint64_t byteOffset);
  // Zero-copy read for hot loops: makes bytes [byteOffset, byteOffset + count) available in the read-ahead
  // window (count at most 64 KiB) and returns a pointer to them, with `available` set to how many of them
  // the medium delivered (fewer near its end; 0 with a null result on a read error). The pointer stays
  // valid until the next read through this object. Moves the position like a read.
  const uint8_t* MapBytes(uint64_t byteOffset, size_t count, size_t& available);
  // Changes whenever the read-ahead window is refilled (pointers from MapBytes are then stale).
  uint64_t WindowGeneration() const { return m_nWindowGeneration; }
  uint64_t GetDevicePosition() const { return m_nPosition; }
  // origin 0 start, 1 current, 2 end. A move before byte 0 fails and leaves the position.
  int MoveDevicePointer(int64_t distance, int origin);
  bool IsOpen() const { return m_hDevice != nullptr; }
  // Size in bytes as the system reports it (0 when closed).
  uint64_t SizeInBytes() const;

  // Fields, in the order the rest of the program knows them.
  std::unique_ptr<IBlockDevice> m_hDevice;
  std::u16string m_strSerialNumber;
  std::u16string m_strDeviceName;
  uint64_t m_nVolumeStartSector = 0;
  uint64_t m_nTotalSectors = 0;
  uint32_t m_nVolumeSerial = 0;
  uint32_t m_nDriveKind = 0;       // 0 logical volume, non-zero physical drive
  uint32_t m_nRecoveryMethod = 0;  // 0 Deleted Recovery, non-zero Lost Recovery
  uint32_t m_nBytesPerSector = 0;
  std::string m_strLastError;
  // Device reads that failed with an I/O error since the device was attached (probing not counted). A scan
  // passes unreadable areas as empty; callers report this count so that a failing medium is never
  // presented as a clean scan.
  uint64_t m_nReadErrors = 0;

  // The bytes those failed reads asked for, each byte once however often it was asked for (within the
  // medium), less those a later read delivered, and in how many separate ranges they lie: what the
  // program could not read.
  uint64_t UnreadableBytes() const;
  size_t UnreadableRanges() const { return m_unreadable.size(); }
  // Notes bytes [offset, offset + count) as unreadable (done by every failed device read).
  void NoteUnreadable(uint64_t offset, uint64_t count);

 protected:
  // Reads through a read-ahead window so that runs of small sequential reads (a scanner walking a file
  // sector by sector) cost one system call per window, not one per sector. Results are identical to
  // direct reads.
  int64_t ReadCached(uint64_t offset, void* buffer, size_t count);
  // Reads `bytes` (the whole window by default; rounded up to whole sectors) from the sector holding
  // `offset` into the window.
  bool FillWindow(uint64_t offset, size_t bytes = SIZE_MAX);
  // Bytes [start, end) were read after all: no longer unreadable.
  void ForgetUnreadable(uint64_t start, uint64_t end);
  // A read of the device itself, counting failures in m_nReadErrors.
  int64_t DeviceRead(uint64_t offset, void* buffer, size_t count);

  uint64_t m_nPosition = 0;

 private:
  std::vector<uint8_t> m_cache;
  uint64_t m_nCacheStart = 0;
  size_t m_nCacheValid = 0;
  uint64_t m_nLastReadEnd = UINT64_MAX;
  uint64_t m_nWindowGeneration = 0;
  std::map<uint64_t, uint64_t> m_unreadable;  // start -> end (exclusive) of unreadable byte ranges, merged
};

class NIMB_CDiskDrive : public NIMB_CDiskStorageMd {
 public:
  explicit NIMB_CDiskDrive(BlockDeviceOpener opener = {});
  ~NIMB_CDiskDrive() override;

  // "0".."9..." physical drive, "E:" volume, an absolute path otherwise; anything else is refused.
  int OpenDevice(const std::u16string& name) override;

  uint32_t m_nOpenKind = 0;  // 0 not opened, 1 physical drive, 2 logical volume

  // File-system kind: 0 unknown, 1 FAT (FAT12 and FAT16), 2 FAT32, 3 NTFS, 4 exFAT. Set by whoever chose the
  // volume (drive listing, scan-info file, or the CLI from the boot-sector test that accepted).
  uint8_t m_nFileSystem = 0;

  // Volume layout, filled by DetectVolumeLayout (filesystems/VolumeDetection.h) from the boot sector.
  // "Sector" means a device sector of m_nBytesPerSector bytes counted from the start of the volume, unless
  // said otherwise; every device sector is that plus m_nVolumeStartSector. A file system whose own sector
  // size is a multiple of the device's is converted into device sectors here. Fields a kind does not use
  // stay 0.
  uint32_t m_nSectorsPerCluster = 0;   // all kinds
  uint32_t m_nBytesPerCluster = 0;     // all kinds
  uint32_t m_nTotalClusters = 0;       // FAT, FAT32, exFAT: clusters 2 .. m_nTotalClusters + 1 exist
  uint32_t m_nSectorsPerFat = 0;       // FAT, FAT32: sectors of one allocation table
  uint64_t m_nFirstFatSector = 0;      // FAT, FAT32
  uint64_t m_nSecondFatSector = 0;     // FAT, FAT32: the copy the readers use (the first when only one)
  uint64_t m_nDataStartSector = 0;     // FAT: fixed root directory region; FAT32: cluster 2
  uint64_t m_nFatOffset = 0;           // exFAT: first sector of the allocation table
  uint64_t m_nClusterHeapOffset = 0;   // exFAT: sector of cluster 2
  uint32_t m_nRootCluster = 0;         // exFAT (and FAT32): first cluster of the root folder
  uint64_t m_nRootDirSector = 0;       // exFAT: device sector (m_nVolumeStartSector included) of the root
  uint64_t m_nMftCluster = 0;          // NTFS: cluster of $MFT
  uint64_t m_nMftStartSector = 0;      // NTFS: m_nMftCluster x m_nSectorsPerCluster
  uint64_t m_nMftMirrCluster = 0;      // NTFS: cluster of $MFTMirr
  uint8_t m_nSectorsPerMftRecord = 0;  // NTFS
  uint16_t m_nBytesPerMftRecord = 0;   // NTFS
  uint8_t m_nSectorsPerIndexRecord = 0;  // NTFS
  uint32_t m_nBytesPerIndexRecord = 0;   // NTFS
  uint64_t m_nNtfsClusters = 0;         // NTFS: clusters of the volume, from its boot sector and the medium; 0 not read yet
  // FAT details that the fixed 16-bit, 512-entry reading of kind 1 would get wrong:
  uint8_t m_nFatEntryBits = 0;         // FAT, FAT32: 12, 16 or 32 bits per allocation-table entry
  uint32_t m_nFatCount = 0;            // FAT, FAT32: number of allocation tables
  uint64_t m_nReservedSectors = 0;     // FAT, FAT32
  uint32_t m_nRootDirEntries = 0;      // FAT: entries of the fixed root directory region
  uint64_t m_nRootDirSectors = 0;      // FAT: sectors of that region (cluster 2 follows it)
  uint8_t m_nDetectedKind = 0;         // the kind whose boot-sector test accepted sector 0; 0 none

  // NTFS run lists (built by the NTFS reader, freed with the drive).
  std::vector<DataRun> m_MftRuns;
  std::vector<DataRun> m_MftBitmapRuns;

 private:
  BlockDeviceOpener m_opener;
};

// The one opened drive of the process; set only by the programs (cli/, ui/), never by core functions.
extern NIMB_CDiskDrive* g_pDevice;

}  // namespace kovra
