/*
 * Builds the drive-list entries for one image by opening it, reading its partition table and
 * turning the partitions into volumes. Only when there is no table is the whole image tried as a
 * single volume. Lost Recovery adds the image as a physical drive, whatever was found before. The
 * entries carry the path as device id, which OpenChosenDrive later opens.
 */
#include "session/DiskImage.h"

#include "core/DiskDrive.h"
#include "core/bytes/Utf16.h"
#include "filesystems/VolumeDetection.h"
#include "session/PartitionTable.h"

namespace kovra {

bool ListDiskImage(const std::u16string& path, RecoveryMethod method, const BlockDeviceOpener& opener,
                   IVolumeProber* prober, DiskImageListing& out, std::string& error) {
  out = {};
  NIMB_CDiskDrive medium(opener);
  if (!medium.OpenDevice(path)) {
    error = medium.m_strLastError.empty() ? "The image could not be opened." : medium.m_strLastError;
    return false;
  }
  const std::string path8 = Utf16ToUtf8(path);
  // The caption is the part after the last slash: "/tmp/card.img" gives "card.img", and a path
  // without a slash is kept whole.
  const std::string fileName = path8.substr(path8.find_last_of('/') == std::string::npos ? 0 : path8.find_last_of('/') + 1);
  const PartitionTable table = ReadPartitionTable(medium);
  // The problems are stored before any later failure, so a caller that gets false for an image
  // without a volume can still show them.
  out.m_problems = table.m_problems;
  out.m_volumes = ListPartitionVolumes(table, path8, prober);
  if (table.m_nScheme == PartitionScheme::None) {
    // A card image without a partition table: the volume starts at byte 0. The system's prober reads the
    // file itself, so it does not see into split or Expert Witness images; our own boot-sector tests then
    // name the file systems the program reads.
    VolumeFacts facts = prober ? prober->Probe(path8, 0, 0) : VolumeFacts{};
    // A detected kind counts as found only when it has a row in the file system table, which
    // supplies the name.
    if (!facts.m_bFound && DetectVolumeLayout(medium)) {
      const FileSystemRow* row = FindFileSystem(medium.m_nDetectedKind);
      facts.m_bFound = row != nullptr;
      if (row) facts.m_strFileSystem = row->m_pszName;
    }
    if (facts.m_bFound) {
      // Partition number and start byte stay 0, so OpenChosenDrive opens this entry whole instead
      // of applying a volume range.
      DriveListEntry entry;
      entry.m_strCaption = Utf8ToUtf16(fileName);
      entry.m_nSize = medium.SizeInBytes();
      entry.m_strDeviceId = path;
      entry.m_strVolumeName = facts.m_strLabel.empty() ? std::u16string(u"Local Disk") : Utf8ToUtf16(facts.m_strLabel);
      entry.m_strFileSystem = Utf8ToUtf16(facts.m_strFileSystem);
      entry.m_nVolumeSerial = facts.m_bHasSerial ? facts.m_nVolumeSerial : 0;
      out.m_volumes.push_back(std::move(entry));
    }
  }
  if (method == RecoveryMethod::Lost) {
    DriveListEntry whole;
    whole.m_strCaption = Utf8ToUtf16(fileName);
    whole.m_nSize = medium.SizeInBytes();
    whole.m_strDeviceId = path;
    whole.m_nBytesPerSector = medium.m_nBytesPerSector;
    whole.m_nKind = 1;
    out.m_physical.push_back(std::move(whole));
  } else if (out.m_volumes.empty()) {
    error = fileName + " holds no volume: neither a partition table nor a file system was found at its start.";
    return false;
  }
  return true;
}

}  // namespace kovra
