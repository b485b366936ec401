#pragma once
// The file systems Deleted Recovery reads: one table, and the one interface every reader offers.
//
// A file system is a folder below filesystems/ (its on-disk structures, its boot-sector tests and its
// reader) plus one row of FileSystemTable(). Nothing outside this file and that folder names a file-system
// kind: detection, the deleted scan, recovery, drive listings, saved scans and volume serials all go
// through the row.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/ByteRun.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/ClusterCopy.h"

namespace kovra {

class CFoundEntryTree;

// File-system kinds (NIMB_CDiskDrive::m_nFileSystem, m_nDetectedKind and the scan-info header). Saved in
// scan-info files: a number is never given to another file system.
enum : uint8_t {
  kFsKindUnknown = 0,
  kFsKindFat = 1,    // FAT12 and FAT16
  kFsKindFat32 = 2,
  kFsKindNtfs = 3,
  kFsKindExFat = 4,
};

// A reader of one volume, over the drive whose layout detection filled for its kind. Made by the row's
// factory; short-lived (one scan, or one file read back); runs on one thread.
class IFileSystemReader {
 public:
  virtual ~IFileSystemReader() = default;

  // Reads what every walk and read needs beforehand and keeps it in the drive object (NTFS: the $MFT's run
  // list in m_MftRuns). Sets state->m_nProgressTotal (`state` may be null) when the reader knows the amount
  // of work. False when the volume's file table cannot be read.
  virtual bool Open(ScanState* state) = 0;

  // The id of the volume's root folder, which the found-entry tree's data root carries.
  virtual uint32_t RootId() const = 0;

  // Walks the whole volume into `tree` (below its data root), gives every entry its condition and data
  // sector, and moves entries whose folder is gone below Lost+Found where the file system has one. True
  // when a cancel request stopped the walk (what was found stays).
  virtual bool Walk(CFoundEntryTree& tree, ScanState& state, IScanObserver* observer) = 0;

  // Writes the content of the file `node` (as the walk recorded it: m_nId, m_nStart, m_nSize, attributes)
  // to `sink`. The recorded size is not trusted: nothing is read past what the volume can hold for the
  // entry. Returns 1 when every read and write succeeded and the whole recorded size was written, else 0.
  virtual int ReadContent(const ResultNode& node, const FsByteSink& sink, ScanState* state) = 0;

  // The runs of the medium (bytes of the drive's opened medium) that ReadContent would read for `node`, in
  // file order. 1 when they are the file's bytes as they are and cover the recorded size; 0 otherwise.
  virtual int ContentRuns(const ResultNode& node, std::vector<ByteRun>& runs) = 0;
};

struct FileSystemRow {
  uint8_t m_nKind;
  const char* m_pszName;   // in drive listings and for choosing: "FAT", "FAT32", "NTFS", "exFAT"
  const char* m_pszLabel;  // in messages and listings of a saved scan: "FAT16", "FAT32", "NTFS", "exFAT"
  // The boot-sector test that accepts this file system, tried in table order; and a looser test tried only
  // after every row's first test refused (may be null). 1 accepts, 0 refuses; `sector` is 512 bytes.
  int (*m_fnIsBootSector)(const uint8_t* sector);
  int (*m_fnIsLooseBootSector)(const uint8_t* sector);
  // Fills the drive's layout from an accepted boot sector; false when the geometry is not usable.
  bool (*m_fnFillLayout)(NIMB_CDiskDrive& drive, const uint8_t* sector);
  // The label for a detected layout (FAT12 or FAT16); null: m_pszLabel.
  const char* (*m_fnLayoutLabel)(const NIMB_CDiskDrive& drive);
  uint32_t m_nSerialOffset;  // byte of the boot sector where the 32-bit volume serial lies
  // The reader of `drive`; null when the layout in the drive object is not one this reader can use.
  std::unique_ptr<IFileSystemReader> (*m_fnCreateReader)(NIMB_CDiskDrive& drive);
};

// Every file system, in the order of their boot-sector tests.
std::span<const FileSystemRow> FileSystemTable();

// The row of a kind, or of a listing name ("FAT", "FAT32", "NTFS", "exFAT"); null for none.
const FileSystemRow* FindFileSystem(uint8_t kind);
const FileSystemRow* FindFileSystemByName(std::u16string_view name);

// The kind for a listed file-system name; 0 for any other name.
uint8_t FileSystemKindFromName(std::u16string_view name);

// The reader for the drive's m_nFileSystem; null when the kind is unknown or the drive's layout does not
// fit it (the kind comes from whoever chose the volume, the layout from its boot sector).
std::unique_ptr<IFileSystemReader> CreateFileSystemReader(NIMB_CDiskDrive& drive);

// What preparing a volume for Deleted Recovery found.
enum class VolumeReadiness : uint8_t {
  kReady = 0,           // layout detected, m_nFileSystem set to the detected kind, the file table read
  kUnknownFileSystem,   // no boot-sector test accepts the volume's first sector (or its geometry is unusable)
  kFileTableUnreadable, // the file system was recognised but its file table cannot be read (NTFS $MFT)
};

// Prepares the volume the drive has open (from m_nVolumeStartSector) for Deleted Recovery: detects its
// layout (DetectVolumeLayout), takes the detected kind as m_nFileSystem, and opens its reader so that the
// reader's tables are loaded (progress total in `state`, may be null). On kUnknownFileSystem the layout
// is all zero and m_nFileSystem is left as it was.
VolumeReadiness PrepareDeletedRecovery(NIMB_CDiskDrive& drive, ScanState* state = nullptr);

}  // namespace kovra
