#pragma once
// Partition tables (MBR with extended partitions, and GPT) of a medium that is read whole, such as a disk
// image of a card: the parsing works on bytes in pure functions; `ReadPartitionTable` is the thin layer
// that reads the sectors from the drive object. Every walk is bounded: at most kMaxLogicalPartitions links
// of an extended chain (and no sector twice), at most kMaxGptEntryBytes of GPT entries.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DiskDrive.h"
#include "core/DriveDiscovery.h"
#include "core/bytes/ByteView.h"
#include "session/DriveList.h"

namespace kovra {

constexpr uint32_t kMaxLogicalPartitions = 128;
constexpr uint64_t kMaxGptEntryBytes = 1 << 20;

enum class PartitionScheme : uint8_t { None = 0, Mbr = 1, Gpt = 2 };

struct PartitionEntry {
  uint32_t m_nNumber = 0;       // as partitioning tools number it: MBR slots 1-4, logical from 5; GPT index + 1
  uint64_t m_nFirstSector = 0;  // in the table's sectors (PartitionTable::m_nSectorSize bytes)
  uint64_t m_nSectorCount = 0;  // in the table's sectors; cut to the end of the medium when the table claims more
  uint8_t m_nMbrType = 0;       // MBR type byte; 0 for GPT
  std::array<uint8_t, 16> m_TypeGuid{};  // GPT partition type, as stored (mixed-endian); zero for MBR
  std::u16string m_strName;     // GPT partition name; empty for MBR
  bool m_bTruncated = false;    // the table claims sectors past the end of the medium
};

struct PartitionTable {
  PartitionScheme m_nScheme = PartitionScheme::None;
  uint32_t m_nSectorSize = 512;  // bytes per sector the table counts in
  std::vector<PartitionEntry> m_entries;  // data partitions in table order (extended containers left out)
  std::vector<std::string> m_problems;    // what was damaged or cut, one sentence each

  uint64_t StartByte(const PartitionEntry& e) const { return e.m_nFirstSector * m_nSectorSize; }
  uint64_t SizeBytes(const PartitionEntry& e) const { return e.m_nSectorCount * m_nSectorSize; }
  // The entry with that number; none when absent.
  const PartitionEntry* Find(uint32_t number) const;
};

// --- Pure parsing -------------------------------------------------------------------------------------

struct MbrSlot {
  uint8_t m_nStatus = 0;  // 0x80 bootable, 0 otherwise
  uint8_t m_nType = 0;    // 0 unused
  uint32_t m_nFirstSector = 0;  // relative to the table's base (0 for the MBR, see ParseEbr)
  uint32_t m_nSectorCount = 0;
};

// True when the sector is the boot sector of a volume (FAT, NTFS, exFAT) rather than a partition table:
// a card formatted without partitions also ends in 55 AA.
bool LooksLikeVolumeBootSector(ByteView sector);

// The four slots of an MBR or extended boot record. False when the view is shorter than 512 bytes, the
// 55 AA signature is missing, a status byte is neither 0 nor 0x80, or a used slot has no sectors.
bool ParseMbrSlots(ByteView sector, std::array<MbrSlot, 4>& slots);

bool IsExtendedType(uint8_t type);  // 0x05, 0x0F, 0x85
constexpr uint8_t kGptProtectiveType = 0xEE;

// CRC-32 (IEEE 802.3, reflected) as GPT uses it.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

struct GptHeader {
  uint64_t m_nMyLba = 0;
  uint64_t m_nAlternateLba = 0;
  uint64_t m_nFirstUsableLba = 0;
  uint64_t m_nLastUsableLba = 0;
  uint64_t m_nEntriesLba = 0;
  uint32_t m_nEntryCount = 0;
  uint32_t m_nEntrySize = 0;
  uint32_t m_nEntriesCrc = 0;
};

// Checks and reads a GPT header found at sector `lba`: signature "EFI PART", header size 92 .. sector size,
// header CRC, its own LBA equal to `lba`, entry size a multiple of 8 of at least 128, entry array no larger
// than kMaxGptEntryBytes, usable range in order. False when any check fails.
bool ParseGptHeader(ByteView sector, uint64_t lba, GptHeader& header);

// The used entries of a GPT entry array (whose CRC the caller has checked), numbered from 1 by index.
std::vector<PartitionEntry> ParseGptEntries(ByteView entries, const GptHeader& header);

// Cuts entries to a medium of `mediumSectors` sectors: entries that start past its end are dropped, longer
// ones cut and marked; each change is described in `problems`.
void FitEntriesToMedium(std::vector<PartitionEntry>& entries, uint64_t mediumSectors,
                        std::vector<std::string>& problems);

// --- Reading from a drive -----------------------------------------------------------------------------

// Reads the partition table of the whole medium behind `drive` (GPT first, through a protective MBR, in
// the device's sector size or, for an image that reports 512-byte sectors, 4096; then MBR with its
// extended chain). Read failures and damaged tables give scheme None or fewer entries, with a problem
// sentence; never an error.
PartitionTable ReadPartitionTable(NIMB_CDiskStorageMd& drive);

// The partitions of a medium read whole (a disk image, or a disk opened by its device path) as volumes of
// the drive list: m_strDeviceId is `path`, m_nPartitionNumber and m_nStartByte locate the volume, and the
// file-system facts come from `prober` (null: none). The caption reads "<file name>, partition N".
std::vector<DriveListEntry> ListPartitionVolumes(const PartitionTable& table, const std::string& path,
                                                 IVolumeProber* prober);

}  // namespace kovra
