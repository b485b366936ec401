/*
 * Turns the first sectors of a whole medium into numbered partitions, and those into volumes for
 * the drive list. ReadPartitionTable steers the work: a sector that is no MBR, or is a volume's
 * own boot sector, gives an empty table; a protective slot leads to ReadGpt; otherwise the MBR
 * slots and the extended chain are collected. Both routes pass their entries through
 * FitEntriesToMedium, so later byte calculations work on ranges cut to the medium. Damage is
 * reported as sentences in m_problems while whatever could be read is kept.
 */
#include "session/PartitionTable.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/bytes/Utf16.h"

namespace kovra {
namespace {

// Four slots of 16 bytes from 0x1BE (446) end at 510, exactly where the 55 AA signature begins.
constexpr size_t kMbrSlotsOffset = 0x1BE;
constexpr size_t kMbrSlotSize = 16;
// The last field read from the header, the CRC of the entries, occupies bytes 88 to 91, so 92
// bytes cover every field.
constexpr size_t kGptHeaderMinSize = 92;
constexpr uint8_t kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

bool HasBytesAt(ByteView v, size_t offset, const char* text, size_t n) {
  return v.Has(offset, n) && std::memcmp(v.data() + offset, text, n) == 0;
}

// Reads `count` bytes at byte `offset` of the drive into `out` (zero-filled first). True when all came.
bool ReadExact(NIMB_CDiskStorageMd& drive, uint64_t offset, size_t count, std::vector<uint8_t>& out) {
  out.assign(count, 0);
  if (count == 0) return true;
  // A short read counts as failure, just like an error; the bytes that did not come stay zero.
  return drive.ReadBytesAt(out.data(), count, offset) == int64_t(count);
}

// One header with its entry array. ReadGptAt may fill part of it and still fail, so it is
// meaningful only after a true result.
struct GptFound {
  GptHeader m_header;
  std::vector<uint8_t> m_entries;
};

// Reads and checks the header at `lba` and its entry array (CRC included).
bool ReadGptAt(NIMB_CDiskStorageMd& drive, uint32_t sectorSize, uint64_t lba, uint64_t mediumSectors, GptFound& out) {
  // LBA 0 holds the MBR, so it can never hold a GPT header.
  if (lba == 0 || lba >= mediumSectors) return false;
  std::vector<uint8_t> sector;
  if (!ReadExact(drive, lba * sectorSize, sectorSize, sector)) return false;
  if (!ParseGptHeader(ByteView(sector.data(), sector.size()), lba, out.m_header)) return false;
  const GptHeader& h = out.m_header;
  const uint64_t arrayBytes = uint64_t(h.m_nEntryCount) * h.m_nEntrySize;
  // The first comparison keeps the subtraction from wrapping below zero. With 1000 sectors of 512
  // bytes and entries at LBA 990, 5120 bytes remain, so a usual array of 128 x 128 = 16384 bytes
  // is refused before it is read.
  if (h.m_nEntriesLba >= mediumSectors || arrayBytes > (mediumSectors - h.m_nEntriesLba) * sectorSize) return false;
  if (!ReadExact(drive, h.m_nEntriesLba * sectorSize, size_t(arrayBytes), out.m_entries)) return false;
  return Crc32(out.m_entries.data(), out.m_entries.size()) == h.m_nEntriesCrc;
}

// GPT in the given sector size: the primary header at LBA 1, else the backup at the last sector.
bool ReadGpt(NIMB_CDiskStorageMd& drive, uint32_t sectorSize, PartitionTable& table) {
  const uint64_t mediumSectors = drive.SizeInBytes() / sectorSize;
  // The MBR, a primary header and a separate backup header need at least three sectors.
  if (mediumSectors < 3) return false;
  GptFound found;
  const bool primary = ReadGptAt(drive, sectorSize, 1, mediumSectors, found);
  if (!primary) {
    // Only a medium that at least names GPT at LBA 1 is worth the backup's search.
    std::vector<uint8_t> probe;
    if (!ReadExact(drive, sectorSize, sectorSize, probe)) return false;
    if (std::memcmp(probe.data(), kGptSignature, sizeof kGptSignature) != 0) return false;
    // The backup is searched for only in the medium's last sector, and ParseGptHeader also demands
    // that the header names that sector as its own.
    if (!ReadGptAt(drive, sectorSize, mediumSectors - 1, mediumSectors, found)) {
      table.m_problems.push_back("Both GPT headers are damaged; the partition table cannot be read.");
      return false;
    }
    table.m_problems.push_back("The primary GPT header is damaged; the backup header was used.");
  }
  // The scheme, sector size and entries are set only once a header and its array have passed, so a
  // failed attempt leaves them as they were for a retry in another sector size.
  table.m_nScheme = PartitionScheme::Gpt;
  table.m_nSectorSize = sectorSize;
  table.m_entries = ParseGptEntries(ByteView(found.m_entries.data(), found.m_entries.size()), found.m_header);
  FitEntriesToMedium(table.m_entries, mediumSectors, table.m_problems);
  return true;
}

// The logical partitions of an extended partition that starts at `extStart` and spans `extCount` sectors.
void ReadExtendedChain(NIMB_CDiskStorageMd& drive, uint32_t sectorSize, uint64_t extStart, uint64_t extCount,
                       PartitionTable& table) {
  // Record positions already read; a chain that returns to one of them stops there and keeps the
  // partitions found so far.
  std::set<uint64_t> visited;
  uint64_t ebr = extStart;
  // Numbers 1 to 4 belong to the slots of the MBR itself.
  uint32_t number = 5;
  for (uint32_t link = 0; link < kMaxLogicalPartitions; ++link) {
    if (!visited.insert(ebr).second) {
      table.m_problems.push_back("The chain of logical partitions loops; it was followed once.");
      return;
    }
    std::vector<uint8_t> sector;
    std::array<MbrSlot, 4> slots;
    if (!ReadExact(drive, ebr * sectorSize, sectorSize, sector) ||
        !ParseMbrSlots(ByteView(sector.data(), sector.size()), slots)) {
      table.m_problems.push_back("A link of the chain of logical partitions is damaged; the chain ends there.");
      return;
    }
    if (slots[0].m_nType != 0 && !IsExtendedType(slots[0].m_nType)) {
      PartitionEntry e;
      e.m_nNumber = number;
      // Slot 0 counts from the record that holds it, while slot 1 counts from the start of the
      // container. With the container at 2048 and slot 0 at 2048, the partition starts at 4096; a
      // slot 1 value of 206848 puts the next record at 208896. Swapping the bases would misplace
      // everything after the first link.
      e.m_nFirstSector = ebr + slots[0].m_nFirstSector;
      e.m_nSectorCount = slots[0].m_nSectorCount;
      e.m_nMbrType = slots[0].m_nType;
      table.m_entries.push_back(e);
    }
    // The number advances even for a link without a data partition, so an empty link leaves a gap
    // in the numbering.
    ++number;
    // A second slot that is not of an extended type is the normal end of the chain and no problem
    // is noted.
    if (!IsExtendedType(slots[1].m_nType)) return;
    const uint64_t next = extStart + slots[1].m_nFirstSector;
    // An offset of 0 would lead back to the container's first record. The sums cannot overflow,
    // since they add 32-bit values in 64 bits.
    if (slots[1].m_nFirstSector == 0 || next >= extStart + extCount) {
      table.m_problems.push_back("A link of the chain of logical partitions points outside its container.");
      return;
    }
    ebr = next;
  }
  table.m_problems.push_back("The chain of logical partitions is longer than " +
                             std::to_string(kMaxLogicalPartitions) + " links; the rest was not read.");
}

}  // namespace

// Returns a pointer into m_entries, which is valid only until that vector is changed or destroyed.
const PartitionEntry* PartitionTable::Find(uint32_t number) const {
  for (const PartitionEntry& e : m_entries)
    if (e.m_nNumber == number) return &e;
  return nullptr;
}

bool LooksLikeVolumeBootSector(ByteView sector) {
  if (HasBytesAt(sector, 3, "NTFS    ", 8) || HasBytesAt(sector, 3, "EXFAT   ", 8)) return true;
  // FAT: a jump instruction and a sane BIOS parameter block.
  const auto jump = sector.U8(0);
  if (!jump || !(*jump == 0xEB || *jump == 0xE9)) return false;
  const auto bps = sector.LE16(0x0B);
  const auto spc = sector.U8(0x0D);
  const auto reserved = sector.LE16(0x0E);
  const auto fats = sector.U8(0x10);
  if (!bps || !spc || !reserved || !fats) return false;
  // A power of two has a single bit set, so ANDing it with itself minus one gives 0: 512 & 511 is
  // 0, but 520 & 519 is 512 and is refused.
  const bool bpsOk = *bps >= 512 && *bps <= 4096 && (*bps & (*bps - 1)) == 0;
  const bool spcOk = *spc != 0 && (*spc & (*spc - 1)) == 0;
  return bpsOk && spcOk && *reserved != 0 && (*fats == 1 || *fats == 2);
}

// The length check comes first, which is what allows the optional reads below to be dereferenced
// unchecked. On failure some elements of `slots` may already be overwritten, so callers use them
// only after true.
bool ParseMbrSlots(ByteView sector, std::array<MbrSlot, 4>& slots) {
  if (!sector.Has(0, 512) || *sector.U8(510) != 0x55 || *sector.U8(511) != 0xAA) return false;
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = kMbrSlotsOffset + i * kMbrSlotSize;
    MbrSlot s;
    s.m_nStatus = *sector.U8(at);
    s.m_nType = *sector.U8(at + 4);
    s.m_nFirstSector = *sector.LE32(at + 8);
    s.m_nSectorCount = *sector.LE32(at + 12);
    if (s.m_nStatus != 0 && s.m_nStatus != 0x80) return false;
    if (s.m_nType != 0 && s.m_nSectorCount == 0) return false;
    slots[i] = s;
  }
  return true;
}

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Table-driven, one byte per step. The inversion on entry undoes the one on exit, so passing an
// earlier result as `crc` continues it over further data. The standard check text "123456789"
// gives 0xCBF43926.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool ParseGptHeader(ByteView sector, uint64_t lba, GptHeader& header) {
  if (!sector.Has(0, kGptHeaderMinSize) || std::memcmp(sector.data(), kGptSignature, 8) != 0) return false;
  const uint32_t headerSize = *sector.LE32(12);
  if (headerSize < kGptHeaderMinSize || headerSize > sector.size()) return false;
  std::vector<uint8_t> copy(sector.data(), sector.data() + headerSize);
  // The stored CRC was computed with its own four bytes set to zero; zeroing a copy reproduces
  // that and leaves the caller's view unchanged.
  std::memset(copy.data() + 16, 0, 4);
  if (Crc32(copy.data(), copy.size()) != *sector.LE32(16)) return false;
  GptHeader h;
  h.m_nMyLba = *sector.LE64(24);
  h.m_nAlternateLba = *sector.LE64(32);
  h.m_nFirstUsableLba = *sector.LE64(40);
  h.m_nLastUsableLba = *sector.LE64(48);
  h.m_nEntriesLba = *sector.LE64(72);
  h.m_nEntryCount = *sector.LE32(80);
  h.m_nEntrySize = *sector.LE32(84);
  h.m_nEntriesCrc = *sector.LE32(88);
  // A header that names another sector is rejected, such as a backup header copied to LBA 1.
  if (h.m_nMyLba != lba) return false;
  if (h.m_nEntrySize < 128 || h.m_nEntrySize % 8 != 0) return false;
  // Multiplied in 64 bits so that two large 32-bit values cannot wrap under the limit. This also
  // bounds the memory that ReadGptAt requests for the array.
  if (uint64_t(h.m_nEntryCount) * h.m_nEntrySize > kMaxGptEntryBytes) return false;
  if (h.m_nFirstUsableLba > h.m_nLastUsableLba) return false;
  header = h;
  return true;
}

std::vector<PartitionEntry> ParseGptEntries(ByteView entries, const GptHeader& header) {
  std::vector<PartitionEntry> result;
  for (uint32_t i = 0; i < header.m_nEntryCount; ++i) {
    // Entries are spaced by the size the header gives, which may exceed 128, but all fields read
    // here lie in the first 128 bytes.
    const ByteView e = entries.Sub(uint64_t(i) * header.m_nEntrySize, header.m_nEntrySize);
    if (e.size() < 128) break;
    PartitionEntry p;
    std::memcpy(p.m_TypeGuid.data(), e.data(), 16);
    // An all-zero type marks an unused entry. It is skipped without renumbering, so used entries
    // at index 0 and 2 become partitions 1 and 3.
    if (std::all_of(p.m_TypeGuid.begin(), p.m_TypeGuid.end(), [](uint8_t b) { return b == 0; })) continue;
    const uint64_t first = *e.LE64(32);
    const uint64_t last = *e.LE64(40);
    if (last < first) continue;
    p.m_nNumber = i + 1;
    p.m_nFirstSector = first;
    // The last sector is inclusive: 2048 to 4095 makes 2048 sectors.
    p.m_nSectorCount = last - first + 1;
    // The name has room for 36 UTF-16 units, bytes 56 to 127; a name that fills them all has no
    // terminator.
    for (size_t k = 0; k < 36; ++k) {
      const char16_t unit = char16_t(*e.LE16(56 + 2 * k));
      if (unit == 0) break;
      p.m_strName.push_back(unit);
    }
    result.push_back(std::move(p));
  }
  return result;
}

void FitEntriesToMedium(std::vector<PartitionEntry>& entries, uint64_t mediumSectors,
                        std::vector<std::string>& problems) {
  std::vector<PartitionEntry> kept;
  for (PartitionEntry& e : entries) {
    if (e.m_nFirstSector == 0) {
      problems.push_back("Partition " + std::to_string(e.m_nNumber) + " overlaps the partition table and is left out.");
      continue;
    }
    if (e.m_nFirstSector >= mediumSectors) {
      problems.push_back("Partition " + std::to_string(e.m_nNumber) +
                         " starts outside the medium and is left out.");
      continue;
    }
    // Comparing with the room that is left avoids the overflow that first + count could have. On a
    // medium of 1000 sectors, an entry at 900 with 200 sectors is cut to 100.
    if (e.m_nSectorCount > mediumSectors - e.m_nFirstSector) {
      e.m_nSectorCount = mediumSectors - e.m_nFirstSector;
      e.m_bTruncated = true;
      problems.push_back("Partition " + std::to_string(e.m_nNumber) +
                         " reaches past the end of the medium; only the part that exists is read.");
    }
    kept.push_back(std::move(e));
  }
  entries = std::move(kept);
}

PartitionTable ReadPartitionTable(NIMB_CDiskStorageMd& drive) {
  PartitionTable table;
  const uint32_t deviceSector = drive.m_nBytesPerSector ? drive.m_nBytesPerSector : 512;
  std::vector<uint8_t> first;
  // At least 512 bytes are read because ParseMbrSlots refuses anything shorter.
  if (!ReadExact(drive, 0, std::max<uint32_t>(deviceSector, 512), first)) {
    table.m_problems.push_back("The first sector of the medium cannot be read.");
    return table;
  }
  const ByteView mbr(first.data(), first.size());
  std::array<MbrSlot, 4> slots;
  // Neither case is a problem worth a sentence: the table stays at scheme None and the medium
  // simply has no partitions.
  if (!ParseMbrSlots(mbr, slots) || LooksLikeVolumeBootSector(mbr)) return table;

  const bool protective = std::any_of(slots.begin(), slots.end(),
                                      [](const MbrSlot& s) { return s.m_nType == kGptProtectiveType; });
  if (protective) {
    if (ReadGpt(drive, deviceSector, table)) return table;
    // An image carries no sector size of its own: a GPT written for 4096-byte sectors is found there.
    if (deviceSector == 512 && ReadGpt(drive, 4096, table)) return table;
    table.m_problems.push_back("The medium is marked as GPT but no valid GPT header was found.");
    return table;
  }

  table.m_nScheme = PartitionScheme::Mbr;
  table.m_nSectorSize = deviceSector;
  const uint64_t mediumSectors = drive.SizeInBytes() / deviceSector;
  for (size_t i = 0; i < 4; ++i) {
    const MbrSlot& s = slots[i];
    if (s.m_nType == 0) continue;
    if (IsExtendedType(s.m_nType)) {
      ReadExtendedChain(drive, deviceSector, s.m_nFirstSector, s.m_nSectorCount, table);
      continue;
    }
    PartitionEntry e;
    e.m_nNumber = uint32_t(i + 1);
    e.m_nFirstSector = s.m_nFirstSector;
    e.m_nSectorCount = s.m_nSectorCount;
    e.m_nMbrType = s.m_nType;
    table.m_entries.push_back(e);
  }
  // Logical partitions are appended when their container's slot is reached. With the container in
  // slot 2 the order may be 1, 5, 6, 3, which sorts to 1, 3, 5, 6.
  std::stable_sort(table.m_entries.begin(), table.m_entries.end(),
                   [](const PartitionEntry& a, const PartitionEntry& b) { return a.m_nNumber < b.m_nNumber; });
  FitEntriesToMedium(table.m_entries, mediumSectors, table.m_problems);
  return table;
}

std::vector<DriveListEntry> ListPartitionVolumes(const PartitionTable& table, const std::string& path,
                                                 IVolumeProber* prober) {
  std::vector<DriveListEntry> result;
  const std::string fileName = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  for (const PartitionEntry& e : table.m_entries) {
    DriveListEntry entry;
    entry.m_strCaption = Utf8ToUtf16(fileName + ", partition " + std::to_string(e.m_nNumber));
    entry.m_nSize = table.SizeBytes(e);
    // All partitions share the path of the medium; the partition number and start byte are what
    // tell them apart.
    entry.m_strDeviceId = Utf8ToUtf16(path);
    entry.m_nKind = 0;
    entry.m_nPartitionNumber = e.m_nNumber;
    entry.m_nStartByte = table.StartByte(e);
    VolumeFacts facts;
    if (prober) facts = prober->Probe(path, entry.m_nStartByte, entry.m_nSize);
    entry.m_strFileSystem = Utf8ToUtf16(facts.m_strFileSystem);
    entry.m_strVolumeName = facts.m_strLabel.empty() ? std::u16string(u"Local Disk") : Utf8ToUtf16(facts.m_strLabel);
    entry.m_nVolumeSerial = facts.m_bHasSerial ? facts.m_nVolumeSerial : 0;
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace kovra
