#pragma once
// Binary Office documents (Word, Excel, PowerPoint, Visio) in the compound file format. The kind comes from
// the name of a stream among the first eight directory entries; the length from the file allocation table
// (FAT): the header sector and every sector up to the last one the FAT marks in use.
//
// Compound-file sector s lies at file offset (s + 1) x sector size; the sector size is the header's own
// (512 or 4096 bytes, others are rejected). All fields are little-endian.
#include <vector>

#include "core/BaseScanner.h"

namespace kovra {

class COfficeScan : public CBaseScanner {
 public:
  static constexpr uint32_t kFreeSect = 0xFFFFFFFF;
  static constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
  static constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;  // sector numbers from here on are markers
  static constexpr int kKindEntries = 8;                // directory entries searched for the kind

  COfficeScan();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0xD0); }

  // The extension a directory entry name gives ("doc", "ppt", "xls", "vsd"), or empty. `name` is the
  // entry's first 20 UTF-16 units, read as a zero-terminated string.
  static std::u16string KindOfStreamName(std::u16string_view name);

 private:
  // The file's FAT sector numbers in order: the header's list, continued along the DIFAT chain when the
  // header's list is full. False when the chain cannot be read or is longer than the medium allows.
  bool CollectFatSectors(const uint8_t* header, std::vector<uint32_t>& fatSectors);
  // The FAT entry of sector `s` (false past the FAT or the medium).
  bool FatEntry(const std::vector<uint32_t>& fatSectors, uint32_t s, uint32_t& next);
  bool FindKind(uint32_t firstDirectorySector, const std::vector<uint32_t>& fatSectors, std::u16string& kind);
  // Sectors the FAT describes up to its last entry in use; 0 when none is in use or a FAT sector is unreadable.
  uint64_t SectorsInUse(const std::vector<uint32_t>& fatSectors);

  uint64_t SectorOffset(uint32_t s) const { return (uint64_t(s) + 1) << m_nSectorShift; }
  uint32_t EntriesPerFatSector() const { return (1u << m_nSectorShift) / 4; }

  uint32_t m_nSectorShift = 9;  // of the file being measured
};

}  // namespace kovra
