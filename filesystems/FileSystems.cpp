/*
 * Holds the table of readable file systems and everything that picks a row from it. Lookups go by
 * kind number or listing name, and a reader is made through the matching row's factory. Preparing
 * a volume chains these steps: detection fills the drive's layout and kind, the kind selects the
 * row, and the row's reader opens the file table.
 */
#include "filesystems/FileSystems.h"

#include <algorithm>
#include <string>

#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatFileSystem.h"
#include "filesystems/fat/FatFileSystem.h"
#include "filesystems/ntfs/NtfsFileSystem.h"

namespace kovra {
namespace {

// Every file system this build reads. Boot-sector tests run in this order.
constexpr FileSystemRow kFileSystems[] = {
    {kFsKindFat, "FAT", "FAT16", IsFat16BootSector, IsPlainFatBootSector, FillFatLayout, FatLayoutLabel, 0x27,
     CreateFatFileSystemReader},
    {kFsKindFat32, "FAT32", "FAT32", IsFat32BootSector, nullptr, FillFat32Layout, nullptr, 0x43,
     CreateFatFileSystemReader},
    {kFsKindNtfs, "NTFS", "NTFS", IsNtfsBootSector, nullptr, FillNtfsLayout, nullptr, 0x48,  // serial's low half
     CreateNtfsFileSystemReader},
    {kFsKindExFat, "exFAT", "exFAT", IsExFatBootSector, nullptr, FillExFatLayout, nullptr, 0x64,
     CreateExFatFileSystemReader},
};

}  // namespace

std::span<const FileSystemRow> FileSystemTable() { return kFileSystems; }

// The returned row lies in the static table, so it stays valid and is not the caller's to free.
const FileSystemRow* FindFileSystem(uint8_t kind) {
  for (const FileSystemRow& row : kFileSystems)
    if (row.m_nKind == kind) return &row;
  return nullptr;
}

const FileSystemRow* FindFileSystemByName(std::u16string_view name) {
  for (const FileSystemRow& row : kFileSystems) {
    const std::string_view rowName = row.m_pszName;
    // Equal lengths are required first because std::equal reads as many characters of the row's
    // name as `name` has; this also keeps "FAT" from matching "FAT32". Case matters.
    if (name.size() == rowName.size() && std::equal(name.begin(), name.end(), rowName.begin())) return &row;
  }
  return nullptr;
}

uint8_t FileSystemKindFromName(std::u16string_view name) {
  const FileSystemRow* row = FindFileSystemByName(name);
  // No row carries kFsKindUnknown, so a drive given this kind gets no reader.
  return row ? row->m_nKind : kFsKindUnknown;
}

std::unique_ptr<IFileSystemReader> CreateFileSystemReader(NIMB_CDiskDrive& drive) {
  const FileSystemRow* row = FindFileSystem(drive.m_nFileSystem);
  return row ? row->m_fnCreateReader(drive) : nullptr;
}

VolumeReadiness PrepareDeletedRecovery(NIMB_CDiskDrive& drive, ScanState* state) {
  if (!DetectVolumeLayout(drive)) return VolumeReadiness::kUnknownFileSystem;
  // The reader follows the boot sector that was recognised, whatever name a listing gave the volume.
  drive.m_nFileSystem = drive.m_nDetectedKind;
  // This reader lives only until the return; what Open loads is kept in the drive, where a reader
  // created later finds it.
  const std::unique_ptr<IFileSystemReader> reader = CreateFileSystemReader(drive);
  if (!reader) return VolumeReadiness::kUnknownFileSystem;
  return reader->Open(state) ? VolumeReadiness::kReady : VolumeReadiness::kFileTableUnreadable;
}

}  // namespace kovra
