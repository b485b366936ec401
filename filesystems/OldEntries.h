#pragma once
// Names for carved finds from the old folders of a volume that was formatted again. A quick format writes
// new, empty allocation tables and a new root folder and leaves the old folders in the data area: FAT and
// exFAT directory clusters, and NTFS file records past the new $MFT's first ones, with their files' names,
// sizes, times and first clusters.
//
// While a carving pass reads the medium, COldEntryCollector keeps the sectors that parse wholly as FAT or
// exFAT directory entries, as the Deleted Recovery readers test them, and NTFS file records (bounded); the
// records must pass the reader's own checks (fix-ups, attributes) before they name anything. After the pass,
// NameCarvedFinds rebuilds what it can of the old tree from them, fixes the old volume's layout (cluster
// size and the sector of cluster 2) and gives every carved find that starts on an old file's first cluster,
// with a size that agrees, that file's name, folder and times.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/CarvingEngine.h"
#include "core/ChunkSink.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"

namespace kovra {

// The kinds of directory sector kept.
enum class OldEntryKind : uint8_t { Fat = 1, ExFat = 2, Ntfs = 3 };

// Kept sectors: runs of consecutive 512-byte sectors of one kind, by the run's first sector.
struct OldEntryRun {
  OldEntryKind m_nKind = OldEntryKind::Fat;
  std::vector<uint8_t> m_bytes;  // a whole number of 512-byte sectors
};

// Is this 512-byte sector one of a FAT folder's (every entry sound, at least one; or a folder's first,
// with sound "." and ".." entries), an exFAT folder's (LooksLikeExFatFolderCluster) or the first of an NTFS
// file record ("FILE", 1024 to 4096 bytes; the collector keeps the record's other sectors with it)? 0 when
// none.
uint8_t ClassifyOldEntrySector(const uint8_t* sector);

class COldEntryCollector : public IChunkSink {
 public:
  static constexpr uint64_t kDefaultMaxBytes = 64ull << 20;
  // Keeps at most `maxBytes` of sectors (then further ones are counted in Dropped and not kept).
  explicit COldEntryCollector(uint64_t maxBytes = kDefaultMaxBytes) : m_nMaxBytes(maxBytes) {}

  // Thread-safe; sectors kept already are not kept again.
  void OnChunkRead(uint64_t firstSector, const uint8_t* bytes, uint64_t sectors) override;

  // What was kept. Read only after the pass has ended.
  const std::map<uint64_t, OldEntryRun>& Runs() const { return m_runs; }
  uint64_t KeptBytes() const { return m_nKeptBytes; }
  uint64_t DroppedSectors() const { return m_nDropped; }

 private:
  void Keep(uint64_t sector, const uint8_t* bytes, uint64_t count, OldEntryKind kind);

  std::mutex m_mutex;
  std::map<uint64_t, OldEntryRun> m_runs;
  uint64_t m_nMaxBytes;
  uint64_t m_nKeptBytes = 0;
  uint64_t m_nDropped = 0;
};

// Where the old volume's clusters lie, in 512-byte sectors of the medium.
struct OldVolumeLayout {
  enum class Source : uint8_t { None = 0, BootSector, BackupBootSector, CarvedStarts };
  Source m_nSource = Source::None;
  uint8_t m_nFatKind = 2;             // FAT: 1 FAT12/FAT16, 2 FAT32 (as FatFolderParse::m_nKind)
  uint64_t m_nSectorsPerCluster = 0;  // 512-byte sectors
  uint64_t m_nCluster2 = 0;           // 512-byte sector of cluster 2
  uint32_t m_nTotalClusters = 0;      // 0 when not known
  // NTFS counts clusters from the volume's first sector: its layout keeps the sector cluster 2 would have.
  uint64_t SectorOf(uint64_t cluster) const { return m_nCluster2 + (cluster - 2) * m_nSectorsPerCluster; }
};

struct OldNamesResult {
  OldEntryKind m_nKind = OldEntryKind::Fat;
  OldVolumeLayout m_layout;
  uint64_t m_nFolders = 0;   // old folders rebuilt
  uint64_t m_nFiles = 0;     // old files (in use, with data) whose first cluster is known
  uint64_t m_nNamed = 0;     // carved finds that took an old entry's name
};

// Rebuilds the old tree from `collector`'s sectors and names the carved finds below `fileType` (its
// extension groups' files): a find whose start sector is an old file's first cluster (and that starts at
// the sector's first byte) takes the entry's name (as its node name), its path from the old root
// (NodeDetails::m_strOriginalPath, components made harmless: no "/", "\" or NUL in a name, no "." or "..")
// and its times, when the entry's size equals the find's or the find holds it; a find that holds more is
// cut to the entry's size. Entries deleted before the format, and first clusters that two entries claim,
// name nothing; an NTFS file names a find only when its data lies in one run. The layout is the boot
// sector's at `device` sector 0 (when it describes a volume of the collected kind), else a backup boot
// sector's (FAT32 sector 6, exFAT sector 12, NTFS the last sector), else the one under which most old first clusters land on
// carved starts; whichever of them puts the most first clusters on carved starts wins (in that order on
// a tie). A folder whose name was in the old root (which the format wrote over) is named "DCIM" when most
// of its subfolders carry camera folder names ("100CANON"), else "Folder<first cluster>" (NTFS records
// keep their own names; a parent record not found gives "Folder<record number>"). Runs on the
// scan worker after the pass; reads the device for the boot sectors only.
OldNamesResult NameCarvedFinds(const COldEntryCollector& collector, NIMB_CDiskStorageMd& device, ResultNode& fileType);

// Hooks `collector` into a Lost Recovery job: the carving pass hands it its chunks, and NameCarvedFinds
// runs after the pass, before the check of the finds. `result` (may be null) receives what it did. Both
// must outlive the job's run.
void AttachOldEntryNaming(ScanJob& job, COldEntryCollector& collector, OldNamesResult* result = nullptr);

}  // namespace kovra
