// MBR and GPT partition tables: the byte parsers on the input itself, and the whole reading of a medium
// (raw or sparse input) in 512- and 4096-byte sectors. Every listed partition must lie inside the medium.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "session/PartitionTable.h"

namespace {

using namespace kovra;

constexpr uint64_t kMaxMedium = 1ull << 40;  // sparse: only written pages cost memory

void ReadWhole(const uint8_t* data, size_t size, uint32_t sectorSize) {
  NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(fuzz::MakeDevice(data, size, kMaxMedium, sectorSize))) return;
  const uint64_t medium = drive.SizeInBytes();
  const PartitionTable table = ReadPartitionTable(drive);
  if (table.m_nSectorSize == 0) fuzz::Fail("a table without a sector size");
  for (const PartitionEntry& e : table.m_entries) {
    if (e.m_nSectorCount == 0 || e.m_nFirstSector > medium / table.m_nSectorSize ||
        e.m_nSectorCount > medium / table.m_nSectorSize - e.m_nFirstSector)
      fuzz::Fail("partition " + std::to_string(e.m_nNumber) + " does not lie inside the medium");
  }
  (void)ListPartitionVolumes(table, "/fuzz.img", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView view(data, size);
  std::array<MbrSlot, 4> slots;
  (void)ParseMbrSlots(view, slots);
  (void)LooksLikeVolumeBootSector(view);
  GptHeader gpt;
  if (ParseGptHeader(view, 1, gpt) && size > 512) (void)ParseGptEntries(view.Sub(512, size - 512), gpt);
  ReadWhole(data, size, 512);
  ReadWhole(data, size, 4096);
  return 0;
}
