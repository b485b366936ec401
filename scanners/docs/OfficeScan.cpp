#include "scanners/docs/OfficeScan.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

constexpr int kHeaderDifatEntries = 109;
constexpr size_t kHeaderDifatOffset = 76;
constexpr size_t kDirectoryEntryBytes = 128;
constexpr size_t kNameUnits = 20;  // the part of an entry name compared

}  // namespace

COfficeScan::COfficeScan() {
  SetSignature({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});  // compound file signature
}

std::u16string COfficeScan::KindOfStreamName(std::u16string_view name) {
  if (name == u"WordDocument") return u"doc";
  // PowerPoint names its main stream "PowerPoint Document"; the form without the space is kept as well.
  if (name == u"Pictures" || name == u"PowerPoint Document" || name == u"PowerPointDocument") return u"ppt";
  if (name == u"Workbook") return u"xls";
  if (name == u"VisioDocument") return u"vsd";
  return {};
}

int COfficeScan::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  for (int i = 8; i < 16; ++i)
    if (sector[i] != 0) return 0;  // first half of the class identifier
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int COfficeScan::MeasureFile(const uint8_t* sector) {
  m_bStatedLength = false;
  m_ownRanges.clear();
  if (LoadLE16(sector + 28) != 0xFFFE) return 0;  // byte-order mark
  const uint16_t shift = LoadLE16(sector + 30);
  if (shift != 9 && shift != 12) return 0;  // only 512- and 4096-byte sectors are measured
  m_nSectorShift = shift;

  std::vector<uint32_t> fatSectors;
  if (!CollectFatSectors(sector, fatSectors) || fatSectors.empty()) return 0;

  std::u16string kind;
  if (!FindKind(LoadLE32(sector + 48), fatSectors, kind)) return 0;

  const uint64_t used = SectorsInUse(fatSectors);
  if (used == 0) return 0;
  const uint64_t length = (used + 1) << m_nSectorShift;  // the header sector and the sectors in use
  if (!FileOffsetOnMedium(length - 1)) return 0;       // cut off by the end of the medium
  SetMeasuredSize(length, kind);
  // The allocation table may have survived while newer files were written over the sectors it lists.
  // Pictures and objects inside the document's streams can begin on any sector, so only a file that
  // begins inside the document and runs past its end counts as newer.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, length});
  return 1;
}

bool COfficeScan::CollectFatSectors(const uint8_t* header, std::vector<uint32_t>& fatSectors) {
  fatSectors.clear();
  for (int i = 0; i < kHeaderDifatEntries; ++i) {
    const uint32_t s = LoadLE32(header + kHeaderDifatOffset + 4 * size_t(i));
    if (s >= kMaxRegSect) return true;  // the list ends at the first free (or other marker) entry
    fatSectors.push_back(s);
  }

  // The header's list is full: it goes on in the DIFAT sectors, each holding sector-size / 4 - 1 FAT
  // sector numbers and the number of the next DIFAT sector. The count at offset 72 is not trusted (headers
  // disagree with their chains); the chain is followed by its own pointers instead. Every FAT and DIFAT
  // sector is a distinct sector of the file, so neither list can be longer than the medium holds sectors:
  // that bounds a chain that loops.
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  const uint64_t available = MediumBytes() > startByte ? MediumBytes() - startByte : 0;
  const uint64_t maxSectors = available >> m_nSectorShift;
  const uint32_t perDifat = EntriesPerFatSector() - 1;
  uint32_t difat = LoadLE32(header + 68);
  uint64_t difatSectors = 0;
  while (difat < kMaxRegSect) {
    if (++difatSectors > maxSectors) return false;
    const uint64_t base = SectorOffset(difat);
    for (uint32_t j = 0; j < perDifat; ++j) {
      uint32_t s = 0;
      if (!LoadFileLE32(base + 4 * uint64_t(j), s)) return false;
      if (s >= kMaxRegSect) return true;
      fatSectors.push_back(s);
      if (fatSectors.size() > maxSectors) return false;
    }
    if (!LoadFileLE32(base + 4 * uint64_t(perDifat), difat)) return false;
  }
  return true;
}

bool COfficeScan::FatEntry(const std::vector<uint32_t>& fatSectors, uint32_t s, uint32_t& next) {
  const uint32_t per = EntriesPerFatSector();
  const uint64_t k = s / per;
  if (k >= fatSectors.size()) return false;
  return LoadFileLE32(SectorOffset(fatSectors[k]) + 4 * uint64_t(s % per), next);
}

bool COfficeScan::FindKind(uint32_t firstDirectorySector, const std::vector<uint32_t>& fatSectors,
                           std::u16string& kind) {
  // The first eight entries, following the directory's own chain from sector to sector (the directory
  // sectors are often not consecutive).
  const uint32_t perSector = (1u << m_nSectorShift) / kDirectoryEntryBytes;
  uint32_t s = firstDirectorySector;
  if (s >= kMaxRegSect) return false;
  for (int i = 0; i < kKindEntries; ++i) {
    if (i > 0 && uint32_t(i) % perSector == 0) {
      uint32_t next = 0;
      if (!FatEntry(fatSectors, s, next) || next >= kMaxRegSect) return false;
      s = next;
    }
    uint8_t raw[kNameUnits * 2];
    if (!ReadFileBytes(SectorOffset(s) + (uint32_t(i) % perSector) * kDirectoryEntryBytes, raw, sizeof raw))
      return false;
    std::u16string name;
    for (size_t u = 0; u < kNameUnits; ++u) {
      const char16_t c = char16_t(LoadLE16(raw + 2 * u));
      if (c == 0) break;
      name.push_back(c);
    }
    kind = KindOfStreamName(name);
    if (!kind.empty()) return true;
  }
  return false;
}

uint64_t COfficeScan::SectorsInUse(const std::vector<uint32_t>& fatSectors) {
  // The last entry in use ends the file. Counting the entries in use instead would cut files whose FAT
  // has free sectors in the middle, and taking the earlier FAT sectors as full would overshoot files whose
  // last FAT sector is empty; both are common in real documents.
  const uint32_t per = EntriesPerFatSector();
  std::vector<uint8_t> fat(size_t(1) << m_nSectorShift);
  for (size_t k = fatSectors.size(); k-- > 0;) {
    if (!ReadFileBytes(SectorOffset(fatSectors[k]), fat.data(), fat.size())) return 0;
    for (uint32_t j = per; j-- > 0;)
      if (LoadLE32(fat.data() + 4 * size_t(j)) != kFreeSect) return uint64_t(k) * per + j + 1;
  }
  return 0;
}

}  // namespace kovra
