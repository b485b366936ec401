/*
 * Checks the partition table code against MBR and GPT images built byte by byte in memory. PutSlot
 * writes one MBR or EBR slot and MakeGptImage a whole GPT disk with both headers; the tests damage
 * single fields and then call either the sector parsers or ReadPartitionTable on a memory drive. A
 * damaged table is expected to yield whatever is still readable, with the damage noted in
 * m_problems.
 */
#include "session/PartitionTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes/Endian.h"
#include "tests/support/MemoryDevice.h"

namespace kovra {
namespace {

using test::FailingDevice;
using test::MakeMemoryDrive;

constexpr size_t kSector = 512;

// Slots are 16 bytes each from 0x1BE, so slot 3 ends at 510, right where the signature starts.
// Each call writes 55 AA too, so the sector can be read as an MBR or EBR. Bytes 1 to 3 and 5 to 7,
// the CHS addresses, stay untouched.
void PutSlot(std::vector<uint8_t>& image, uint64_t sectorOffset, int slot, uint8_t status, uint8_t type,
             uint32_t first, uint32_t count) {
  uint8_t* p = image.data() + sectorOffset * kSector + 0x1BE + 16 * slot;
  p[0] = status;
  p[4] = type;
  StoreLE32(p + 8, first);
  StoreLE32(p + 12, count);
  image[sectorOffset * kSector + 510] = 0x55;
  image[sectorOffset * kSector + 511] = 0xAA;
}

ByteView View(const std::vector<uint8_t>& v, size_t offset = 0, size_t n = kSector) {
  return ByteView(v.data() + offset, n);
}

TEST(MbrSlots, RefusesWhatIsNotATable) {
  std::vector<uint8_t> good(kSector, 0);
  PutSlot(good, 0, 0, 0x80, 0x0C, 2048, 4096);
  std::array<MbrSlot, 4> slots;
  ASSERT_TRUE(ParseMbrSlots(View(good), slots));
  EXPECT_EQ(slots[0].m_nType, 0x0C);
  EXPECT_EQ(slots[0].m_nFirstSector, 2048u);
  EXPECT_EQ(slots[0].m_nSectorCount, 4096u);
  EXPECT_EQ(slots[1].m_nType, 0);

  struct Case {
    const char* m_pszWhat;
    size_t m_nOffset;
    uint8_t m_nValue;
  };
  // Each case changes one byte of a table that has just parsed, so the refusal has a single cause.
  // The count 4096 is stored as 00 10 00 00, and its only non-zero byte sits at 0x1BE + 13;
  // clearing it leaves a used type with a count of 0.
  const Case broken[] = {{"no 55 AA", 510, 0},
                         {"status neither 0 nor 0x80", 0x1BE, 0x7F},
                         {"used slot without sectors", 0x1BE + 13, 0}};
  for (const Case& c : broken) {
    std::vector<uint8_t> bad = good;
    bad[c.m_nOffset] = c.m_nValue;
    EXPECT_FALSE(ParseMbrSlots(View(bad), slots)) << c.m_pszWhat;
  }
  EXPECT_FALSE(ParseMbrSlots(ByteView(good.data(), 511), slots)) << "short view";
}

TEST(VolumeBootSector, IsNotMistakenForATable) {
  std::vector<uint8_t> fat(kSector, 0);
  fat[0] = 0xEB;
  fat[1] = 0x58;
  fat[2] = 0x90;
  StoreLE16(&fat[0x0B], 512);
  fat[0x0D] = 8;
  StoreLE16(&fat[0x0E], 32);
  fat[0x10] = 2;
  fat[510] = 0x55;
  fat[511] = 0xAA;
  EXPECT_TRUE(LooksLikeVolumeBootSector(View(fat)));
  std::vector<uint8_t> ntfs(kSector, 0);
  std::memcpy(&ntfs[3], "NTFS    ", 8);
  EXPECT_TRUE(LooksLikeVolumeBootSector(View(ntfs)));
  std::vector<uint8_t> mbr(kSector, 0);
  PutSlot(mbr, 0, 0, 0, 0x07, 2048, 100);
  EXPECT_FALSE(LooksLikeVolumeBootSector(View(mbr)));

  // A card formatted without partitions is read whole.
  std::vector<uint8_t> medium(64 * kSector, 0);
  // With 55 AA and four zero slots this sector could also pass for an empty MBR, so the boot
  // sector check has to decide that there is no table.
  std::memcpy(medium.data(), fat.data(), kSector);
  auto drive = MakeMemoryDrive(medium);
  EXPECT_EQ(ReadPartitionTable(*drive).m_nScheme, PartitionScheme::None);
}

// MakeGptImage computes its checksums with this same Crc32, so an error in it could go unnoticed
// in the GPT tests. The fixed value ties it to the standard CRC-32.
TEST(Crc32, MatchesTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(MbrTable, PrimaryAndLogicalPartitionsAreNumberedAsToolsDo) {
  std::vector<uint8_t> image(4000 * kSector, 0);
  PutSlot(image, 0, 0, 0, 0x0C, 100, 200);   // 1
  PutSlot(image, 0, 2, 0, 0x0F, 1000, 2000);  // 3: extended, container not listed
  PutSlot(image, 0, 3, 0, 0x07, 3000, 500);   // 4
  // Chain: EBR at 1000 -> logical at 1000+10; next EBR at 1000+500 -> logical at 1500+10.
  PutSlot(image, 1000, 0, 0, 0x06, 10, 300);
  PutSlot(image, 1000, 1, 0, 0x05, 500, 400);
  PutSlot(image, 1500, 0, 0, 0x83, 10, 390);
  auto drive = MakeMemoryDrive(image);
  const PartitionTable table = ReadPartitionTable(*drive);
  ASSERT_EQ(table.m_nScheme, PartitionScheme::Mbr);
  EXPECT_TRUE(table.m_problems.empty());
  ASSERT_EQ(table.m_entries.size(), 4u);
  // Primaries come first under their slot number, with the empty slot and the container skipped;
  // logicals follow from 5. The list is not sorted by position: 3000 comes before 1010.
  const uint32_t numbers[] = {1, 4, 5, 6};
  const uint64_t starts[] = {100, 3000, 1010, 1510};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table.m_entries[i].m_nNumber, numbers[i]);
    EXPECT_EQ(table.m_entries[i].m_nFirstSector, starts[i]);
  }
  EXPECT_EQ(table.StartByte(*table.Find(5)), 1010u * 512);
  EXPECT_EQ(table.SizeBytes(*table.Find(6)), 390u * 512);
  EXPECT_EQ(table.Find(3), nullptr);
}

TEST(MbrTable, DamagedTablesAreBoundedAndReported) {
  {  // An extended chain that points back at itself is followed once.
    std::vector<uint8_t> image(3000 * kSector, 0);
    PutSlot(image, 0, 0, 0, 0x05, 1000, 1000);
    PutSlot(image, 1000, 0, 0, 0x06, 10, 100);
    PutSlot(image, 1000, 1, 0, 0x05, 1, 100);  // next EBR at 1001 ...
    PutSlot(image, 1001, 0, 0, 0x06, 10, 100);
    // Links count from the container start at 1000 and not from the EBR that holds them, so 1 in
    // the EBR at 1001 means 1001 again.
    PutSlot(image, 1001, 1, 0, 0x05, 1, 100);  // ... which names itself again
    auto drive = MakeMemoryDrive(image);
    const PartitionTable table = ReadPartitionTable(*drive);
    EXPECT_EQ(table.m_entries.size(), 2u);
    EXPECT_EQ(table.m_problems.size(), 1u);
  }
  {  // Entries past the end: one cut to the medium, one left out.
    std::vector<uint8_t> image(1000 * kSector, 0);
    PutSlot(image, 0, 0, 0, 0x0C, 100, 5000);
    PutSlot(image, 0, 1, 0, 0x0C, 2000, 10);
    auto drive = MakeMemoryDrive(image);
    const PartitionTable table = ReadPartitionTable(*drive);
    ASSERT_EQ(table.m_entries.size(), 1u);
    // 1000 sectors less the start at 100 leaves 900. The second slot starts at 2000, beyond the
    // medium, and has nothing to keep.
    EXPECT_EQ(table.m_entries[0].m_nSectorCount, 900u);
    EXPECT_TRUE(table.m_entries[0].m_bTruncated);
    EXPECT_EQ(table.m_problems.size(), 2u);
  }
  {  // The first sector cannot be read.
    NIMB_CDiskDrive drive;
    drive.AttachDevice(std::make_unique<FailingDevice>(std::vector<uint8_t>(64 * kSector, 0), 0));
    const PartitionTable table = ReadPartitionTable(drive);
    EXPECT_EQ(table.m_nScheme, PartitionScheme::None);
  }
}

// A GPT image in `sector`-byte sectors with the given partitions (first, last, name).
struct GptPart {
  uint64_t m_nFirst;
  uint64_t m_nLast;
  const char16_t* m_pszName;
};
// Lays out a protective MBR, the header at LBA 1, entries from LBA 2, and at the far end the
// backup entries followed by the backup header in the last sector. The 16384 bytes of entries take
// 32 sectors of 512 bytes or 4 of 4096. With 8192 sectors of 512 bytes the backup entries start at
// 8159 and the usable range is 34 to 8158.
std::vector<uint8_t> MakeGptImage(uint32_t sector, uint64_t sectors, const std::vector<GptPart>& parts) {
  std::vector<uint8_t> image(sectors * sector, 0);
  PutSlot(image, 0, 0, 0, 0xEE, 1, uint32_t(sectors - 1));
  const uint32_t count = 128;
  const uint32_t entrySize = 128;
  const uint64_t entrySectors = count * entrySize / sector;
  std::vector<uint8_t> entries(count * entrySize, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    uint8_t* e = entries.data() + i * entrySize;
    e[0] = 0xA2;  // any non-zero type
    e[15] = 0x99;
    StoreLE64(e + 32, parts[i].m_nFirst);
    StoreLE64(e + 40, parts[i].m_nLast);
    // The name field runs from byte 56 up to 128, so a name may have at most 36 UTF-16 units
    // before it reaches the next entry.
    for (size_t k = 0; parts[i].m_pszName[k]; ++k) StoreLE16(e + 56 + 2 * k, parts[i].m_pszName[k]);
  }
  const uint32_t entriesCrc = Crc32(entries.data(), entries.size());
  auto writeHeader = [&](uint64_t lba, uint64_t alternate, uint64_t entriesLba) {
    uint8_t* h = image.data() + lba * sector;
    std::memcpy(h, "EFI PART", 8);
    StoreLE32(h + 8, 0x00010000);
    StoreLE32(h + 12, 92);
    StoreLE64(h + 24, lba);
    StoreLE64(h + 32, alternate);
    StoreLE64(h + 40, 2 + entrySectors);
    StoreLE64(h + 48, sectors - 2 - entrySectors);
    StoreLE64(h + 72, entriesLba);
    StoreLE32(h + 80, count);
    StoreLE32(h + 84, entrySize);
    StoreLE32(h + 88, entriesCrc);
    // The header checksum is taken last, over all 92 bytes with its own field still zero from the
    // fresh image. A header field stored after this line would break it.
    StoreLE32(h + 16, Crc32(h, 92));
    std::memcpy(image.data() + entriesLba * sector, entries.data(), entries.size());
  };
  writeHeader(1, sectors - 1, 2);
  writeHeader(sectors - 1, 1, sectors - 1 - entrySectors);
  return image;
}

TEST(GptTable, ReadsEntriesAndFallsBackToTheBackupHeader) {
  const std::vector<GptPart> parts = {{2048, 4095, u"Card data"}, {4096, 6143, u"Archive"}};
  auto image = MakeGptImage(512, 8192, parts);
  {
    auto drive = MakeMemoryDrive(image);
    const PartitionTable table = ReadPartitionTable(*drive);
    ASSERT_EQ(table.m_nScheme, PartitionScheme::Gpt);
    EXPECT_TRUE(table.m_problems.empty());
    ASSERT_EQ(table.m_entries.size(), 2u);
    EXPECT_EQ(table.m_entries[1].m_nNumber, 2u);
    EXPECT_EQ(table.m_entries[1].m_nFirstSector, 4096u);
    // The last sector belongs to the partition: 6143 - 4096 + 1 = 2048.
    EXPECT_EQ(table.m_entries[1].m_nSectorCount, 2048u);
    EXPECT_EQ(table.m_entries[0].m_strName, u"Card data");
  }
  image[512 + 30] ^= 0xFF;     // damage the primary header (its CRC no longer matches)
  {
    auto drive = MakeMemoryDrive(image);
    const PartitionTable table = ReadPartitionTable(*drive);
    ASSERT_EQ(table.m_nScheme, PartitionScheme::Gpt);
    EXPECT_EQ(table.m_entries.size(), 2u);
    ASSERT_EQ(table.m_problems.size(), 1u);
  }
  image[8191 * 512 + 30] ^= 0xFF;  // and the backup: nothing is trusted
  {
    auto drive = MakeMemoryDrive(image);
    const PartitionTable table = ReadPartitionTable(*drive);
    // The protective MBR slot is still intact, but it must not turn up as an ordinary MBR
    // partition.
    EXPECT_EQ(table.m_nScheme, PartitionScheme::None);
    EXPECT_TRUE(table.m_entries.empty());
    EXPECT_FALSE(table.m_problems.empty());
  }
}

TEST(GptTable, HeaderChecks) {
  auto image = MakeGptImage(512, 4096, {{2048, 3000, u"x"}});
  GptHeader header;
  EXPECT_TRUE(ParseGptHeader(View(image, 512), 1, header));
  EXPECT_EQ(header.m_nEntryCount, 128u);
  EXPECT_FALSE(ParseGptHeader(View(image, 512), 2, header)) << "found at another LBA than it names";
  struct Case {
    size_t m_nOffset;
    uint32_t m_nValue;
    const char* m_pszWhat;
  };
  const Case cases[] = {{84, 100, "entry size below 128"},
                        {80, 1u << 20, "entry array larger than the cap"},
                        {12, 600, "header larger than its sector"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad(image.begin() + 512, image.begin() + 1024);
    StoreLE32(&bad[c.m_nOffset], c.m_nValue);
    // The checksum is renewed after the change so that a refusal does not just come from a stale
    // CRC. Its field must be zero during the sum, and the min keeps the sum inside the 512-byte
    // copy when the header claims 600 bytes.
    StoreLE32(&bad[16], 0);
    StoreLE32(&bad[16], Crc32(bad.data(), std::min<uint32_t>(LoadLE32(&bad[12]), 512)));
    EXPECT_FALSE(ParseGptHeader(View(bad), 1, header)) << c.m_pszWhat;
  }
}

TEST(GptTable, FoundInFourKiBSectorsOnAnImage) {
  const auto image = MakeGptImage(4096, 1024, {{256, 511, u"Big"}});
  auto drive = MakeMemoryDrive(image);  // an image reports 512-byte sectors
  const PartitionTable table = ReadPartitionTable(*drive);
  ASSERT_EQ(table.m_nScheme, PartitionScheme::Gpt);
  // Byte 512, where LBA 1 would be with the reported size, is empty; the header is at byte 4096.
  // The table has to keep the size that matched, or the start would come out as 256 * 512 instead
  // of 1048576.
  EXPECT_EQ(table.m_nSectorSize, 4096u);
  ASSERT_EQ(table.m_entries.size(), 1u);
  EXPECT_EQ(table.StartByte(table.m_entries[0]), 256u * 4096);
}

TEST(PartitionVolumes, CarryTheirPlaceAndProbedFacts) {
  PartitionTable table;
  table.m_nScheme = PartitionScheme::Mbr;
  PartitionEntry e;
  e.m_nNumber = 2;
  e.m_nFirstSector = 34816;
  e.m_nSectorCount = 81920;
  table.m_entries.push_back(e);
  // Answers only for the exact path, byte offset and byte size, so a sector number passed by
  // mistake would leave the file system empty.
  class Prober : public IVolumeProber {
   public:
    VolumeFacts Probe(const std::string& path, uint64_t offset, uint64_t size) override {
      VolumeFacts f;
      if (path == "/img/card.img" && offset == 34816u * 512 && size == 81920u * 512) {
        f.m_bFound = true;
        f.m_strFileSystem = "FAT32";
        f.m_bHasSerial = true;
        f.m_nVolumeSerial = 0x2B1F0C11;
      }
      return f;
    }
  } prober;
  const auto volumes = ListPartitionVolumes(table, "/img/card.img", &prober);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].m_strCaption, u"card.img, partition 2");
  EXPECT_EQ(volumes[0].m_strDeviceId, u"/img/card.img");
  EXPECT_EQ(volumes[0].m_nPartitionNumber, 2u);
  EXPECT_EQ(volumes[0].m_nStartByte, 34816u * 512);
  EXPECT_EQ(volumes[0].m_nSize, 81920u * 512);
  EXPECT_EQ(volumes[0].m_strFileSystem, u"FAT32");
  EXPECT_EQ(volumes[0].m_strVolumeName, u"Local Disk");
  EXPECT_EQ(volumes[0].m_nVolumeSerial, 0x2B1F0C11u);
  EXPECT_EQ(volumes[0].m_nKind, 0u);
}

}  // namespace
}  // namespace kovra
