/*
 * Builds small RAR 4 and RAR 5 archives in memory and checks how far CRARScanner measures them.
 * Rar and Rar5Block lay blocks one after another with their CRCs left at zero, and case tables
 * pair the bytes with the length up to and including the end block, or 0 for a rejection. Two
 * further tests use special devices: a sparse one to reach beyond 4 GiB, and one whose reads fail
 * partway.
 */
#include <gtest/gtest.h>

#include <array>

#include "scanners/docs/RARScanner.h"
#include "tests/scanners/docs/DocsTestSupport.h"

namespace kovra::test {
namespace {

struct Block {
  uint8_t m_nType;
  uint16_t m_nHeaderSize;
  uint64_t m_nPacked = 0;  // file headers: the data after the header
  bool m_bLarge = false;   // the large-file flag with the packed size's high part at offset 32
};

// Marker block, a 13-byte archive header, then the blocks.
std::vector<uint8_t> Rar(const std::vector<Block>& blocks, uint16_t archiveHeaderSize = 13) {
  std::vector<uint8_t> r = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0, 0, 0x73, 0, 0};
  AppendLE16(r, archiveHeaderSize);
  // The header size counts from offset 7, behind the marker: 13 puts the first block at offset 20,
  // 40 puts it at 47.
  r.resize(7 + archiveHeaderSize, 0);
  for (const auto& b : blocks) {
    const size_t at = r.size();
    r.resize(at + std::max<size_t>(b.m_nHeaderSize, 7), 0);
    r[at + 2] = b.m_nType;
    PutLE16(r, at + 3, b.m_bLarge ? 0x8100 : 0x8000);
    PutLE16(r, at + 5, b.m_nHeaderSize);
    if (b.m_nType == 0x74) {
      PutLE32(r, at + 7, uint32_t(b.m_nPacked));
      if (b.m_bLarge) PutLE32(r, at + 32, uint32_t(b.m_nPacked >> 32));
      // Sizes of 1 MiB and more are stated in the header but get no data here, so the caller has
      // to place what should follow.
      if (b.m_nPacked < (1u << 20)) r.resize(r.size() + b.m_nPacked, 0xD5);
    }
  }
  return r;
}

TEST(RARScanner, WalkStepsFromFileHeadersToTheEndBlock) {
  struct Case {
    const char* m_pszWhat;
    std::vector<uint8_t> m_rar;
    uint64_t m_nLength;  // 0: rejected
  };
  // Lengths are the sum of marker, headers and data: 20 + 40 + 1000 + 45 + 2000 + 7 = 3112 for the
  // two stored files.
  const Case cases[] = {
      {"two stored files", Rar({{0x74, 40, 1000}, {0x74, 45, 2000}, {0x7B, 7}}), 3112},
      {"an empty archive", Rar({{0x7B, 7}}), 27},
      {"a service block", Rar({{0x74, 40, 10}, {0x7A, 30}, {0x7B, 7}}), 107},
      {"an archive comment in the archive header", Rar({{0x74, 40, 10}, {0x7B, 7}}, 40), 104},
      {"a block of an unknown type", Rar({{0x74, 40, 10}, {0x70, 30}, {0x7B, 7}}), 0},
      {"a header size of 0", Rar({{0x74, 0, 0}, {0x7B, 7}}), 0},
      {"a header size below 7", Rar({{0x74, 5, 0}, {0x7B, 7}}), 0},
      {"no end block before the end of the medium", Rar({{0x74, 40, 100}}), 0},
  };
  for (const auto& c : cases) {
    CRARScanner scanner;
    const Measured m = MeasureBytes(scanner, c.m_rar, 3, 0);
    // Rejected cases must match too: their marker is intact, so the refusal has to come from
    // walking the blocks.
    ASSERT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_EQ(m.m_bAccepted, c.m_nLength != 0) << c.m_pszWhat;
    if (!c.m_nLength) continue;
    EXPECT_EQ(m.m_strExtension, "rar");
    EXPECT_EQ(m.m_nSize, c.m_nLength) << c.m_pszWhat;
    // The end sector is the one holding the last byte, hence the minus one: 3112 bytes from sector
    // 3 end in sector 3 + 3111 / 512 = 9.
    EXPECT_EQ(m.m_nEnd, 3 + (c.m_nLength - 1) / 512) << c.m_pszWhat;
  }
}

TEST(RARScanner, LargeFileReadsTheHighPartOfItsPackedSize) {
  // A 5 GiB packed file: the end block lies beyond 4 GiB. A decoy end block where the low 32 bits alone
  // would lead must not end the archive.
  const uint64_t packed = (uint64_t(1) << 32) + 1000;
  auto head = Rar({{0x74, 40, packed, true}});
  const uint64_t start = 8 * 512;
  const uint64_t endBlock = head.size() + packed;
  auto device = std::make_unique<SparseDevice>(start + endBlock + 4096);
  std::vector<uint8_t> decoy = {0, 0, 0x7B, 0, 0x40, 7, 0};
  // The low 32 bits of the packed size are 1000, so a walk without the high part would land here,
  // at offset 60 + 1000, and report 1067 bytes.
  device->Place(start + head.size() + 1000, decoy);
  device->Place(start + endBlock, decoy);
  device->Place(start, head);
  auto drive = MakeDrive(std::move(device));
  CRARScanner scanner;
  const Measured m = Measure(scanner, *drive, 8);
  ASSERT_TRUE(m.m_bAccepted);
  EXPECT_EQ(m.m_nSize, endBlock + 7);
  EXPECT_EQ(m.m_nEnd, 8 + (endBlock + 6) / 512);
}

TEST(RARScanner, UnreadableBlockRejectsTheFind) {
  CRARScanner scanner;
  const Measured m = MeasureOnFailingDevice(scanner, Rar({{0x74, 40, 3000}, {0x7B, 7}}), 2048);
  EXPECT_TRUE(m.m_bMatched);
  EXPECT_FALSE(m.m_bAccepted);
}

}  // namespace
// A RAR 5 block: CRC32 (left zero), header size, type, flags, the data size when there is data, padding to
// `headerSize`, and the data.
void Rar5Block(std::vector<uint8_t>& r, uint8_t type, uint8_t headerSize, uint32_t dataSize = 0) {
  r.insert(r.end(), 4, 0);
  // The size counts from the type byte on, without the CRC or itself, so a block takes 5 +
  // headerSize + dataSize bytes: 1035 for 30 and 1000. As a variable-length number it fits this
  // one byte while below 128.
  r.push_back(headerSize);
  const size_t start = r.size();
  r.push_back(type);
  r.push_back(dataSize ? 2 : 0);
  if (dataSize) {  // the data size as a variable-length number
    for (uint32_t v = dataSize; ; v >>= 7) {
      // Seven bits go out per byte, lowest first, with the top bit set while more follow: 1000
      // becomes E8 07.
      r.push_back(uint8_t((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
      if (v <= 0x7F) break;
    }
  }
  // headerSize must cover the fields already written, or this resize would cut them off.
  r.resize(start + headerSize, 0);
  r.resize(r.size() + dataSize, 0xA5);
}

TEST(RARScanner, Rar5ArchivesAreWalkedToTheirEndBlock) {
  const std::vector<uint8_t> marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  auto archive = [&](std::initializer_list<std::array<uint32_t, 3>> blocks) {
    std::vector<uint8_t> r = marker;
    for (const auto& b : blocks) Rar5Block(r, uint8_t(b[0]), uint8_t(b[1]), b[2]);
    return r;
  };
  struct Case {
    const char* m_pszWhat;
    std::vector<uint8_t> m_rar;
    uint64_t m_nLength;  // 0: rejected
  };
  const Case cases[] = {
      {"main, two files, end", archive({{1, 6, 0}, {2, 30, 1000}, {2, 40, 300}, {5, 3, 0}}), 8 + 11 + 1035 + 345 + 8},
      {"a service block", archive({{1, 6, 0}, {3, 20, 100}, {2, 30, 10}, {5, 3, 0}}), 8 + 11 + 125 + 45 + 8},
      {"encrypted headers", archive({{4, 40, 0}, {1, 6, 0}, {5, 3, 0}}), 0},
      {"an unknown block type", archive({{1, 6, 0}, {9, 6, 0}, {5, 3, 0}}), 0},
      {"no end block before the end of the medium", archive({{1, 6, 0}, {2, 30, 100000}}), 0},
  };
  for (const auto& c : cases) {
    CRARScanner scanner;
    const Measured m = MeasureBytes(scanner, c.m_rar, 3, 0);
    ASSERT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_EQ(m.m_bAccepted, c.m_nLength != 0) << c.m_pszWhat;
    if (c.m_nLength) EXPECT_EQ(m.m_nSize, c.m_nLength) << c.m_pszWhat;
  }
}

}  // namespace kovra::test
