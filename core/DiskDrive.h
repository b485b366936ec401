#pragma once
// The drive object: one opened medium with its sector size, size, and a shared read position.
//
// Sector numbers and byte positions are 64-bit everywhere. `ReadSectors` addresses in the device's own
// sectors (`m_nBytesPerSector`); carving code addresses in 512-byte units through `ReadBytesAt`.
// Single-threaded: during a scan only the worker reads; afterwards only the user-interface thread.
#include <cstdint>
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
  int AttachDevice(std::unique_ptr<IBlockDevice> device, uint32_t openKind);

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

 protected:
  // Reads through a read-ahead window so that runs of small sequential reads (a scanner walking a file
  // sector by sector) cost one system call per window, not one per sector. Results are identical to
  // direct reads.
  int64_t ReadCached(uint64_t offset, void* buffer, size_t count);

  uint64_t m_nPosition = 0;

 private:
  std::vector<uint8_t> m_cache;
  uint64_t m_nCacheStart = 0;
  size_t m_nCacheValid = 0;
  uint64_t m_nLastReadEnd = UINT64_MAX;
};

class NIMB_CDiskDrive : public NIMB_CDiskStorageMd {
 public:
  explicit NIMB_CDiskDrive(BlockDeviceOpener opener = {});
  ~NIMB_CDiskDrive() override;

  // "0".."9..." physical drive, "E:" volume, an absolute path otherwise; anything else is refused.
  int OpenDevice(const std::u16string& name) override;

  uint32_t m_nOpenKind = 0;  // 0 not opened, 1 physical drive, 2 logical volume

  // Volume layout filled by volume detection (file-system side, in device sectors).
  uint8_t m_nFileSystem = 0;  // 0 unknown, 1 FAT16, 2 FAT32, 3 NTFS, 4 exFAT
  uint32_t m_nSectorsPerCluster = 0;
  uint32_t m_nBytesPerCluster = 0;
  uint64_t m_nReservedSectors = 0;
  uint64_t m_nFatStartSector = 0;
  uint64_t m_nFatSectors = 0;
  uint32_t m_nFatCount = 0;
  uint64_t m_nRootDirSector = 0;
  uint64_t m_nRootDirSectors = 0;
  uint64_t m_nDataStartSector = 0;
  uint64_t m_nClusterCount = 0;
  uint64_t m_nRootCluster = 0;
  uint64_t m_nVolumeSectors = 0;
  uint64_t m_nMftCluster = 0;
  uint32_t m_nMftRecordSize = 0;
  std::vector<DataRun> m_MftRuns;
  std::vector<DataRun> m_MftBitmapRuns;

 private:
  BlockDeviceOpener m_opener;
};

}  // namespace kovra
