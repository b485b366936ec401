/*
 * Builds small FLV, SWF, RealMedia and RealAudio files byte by byte and checks what the scanners
 * make of them. The table from Cases() goes through ExpectCarved at two start sectors, which
 * checks the extension and size or that nothing is found. The other tests drive a scanner directly
 * through DirectRun, because they look at its end sector or at the scan state after a cancel.
 * Sizes are written as sums of the parts, so a changed builder needs its sums changed too.
 */
#include <gtest/gtest.h>

#include "scanners/media/FLVScanner.h"
#include "scanners/media/RAScanner.h"
#include "scanners/media/RMScanner.h"
#include "scanners/media/SWFScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// 13 bytes: the 9-byte header and the 32-bit zero that stands before the first tag.
Bytes FlvHeader(uint8_t flags = 5, uint32_t dataOffset = 9) {
  return Bytes().Text("FLV").U8(1).U8(flags).BE32(dataOffset).BE32(0);
}
// Adds dataSize + 15 bytes: an 11-byte tag header, the data, and a trailing 32-bit length that
// counts header and data but not itself. 100 bytes of data make 115.
Bytes& Tag(Bytes& b, uint8_t type, uint32_t dataSize) {
  b.U8(type).BE24(dataSize).BE24(0).U8(0).BE24(0).Fill(dataSize, 0x61);
  return b.BE32(dataSize + 11);
}

// The stated size includes the 8 bytes of id and size, so it must be at least 8 or the unsigned
// subtraction wraps.
Bytes& Chunk(Bytes& b, const char* id, uint32_t size) { b.Text(id).BE32(size); return b.Fill(size - 8, 0x62); }
Bytes Rmf(uint32_t headers) { return Bytes().Text(".RMF").BE32(18).BE16(0).BE32(0).BE32(headers); }

struct Case {
  const char* m_pszName;
  const char* m_pszLabel;
  std::vector<uint8_t> m_file;
  uint64_t m_nSize;  // 0: no find
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Bytes b = FlvHeader();
    Tag(b, 18, 11);
    Tag(b, 8, 100);
    Tag(b, 9, 1000);
    Tag(b, 8, 200);
    b.U8(0);
    cases.push_back({"FLV tags up to a byte that starts none", "FLV", b, 13 + 26 + 115 + 1015 + 215});
  }
  {
    // 13 + 498 = 511, so the second tag has its type byte in the first sector and its length in
    // the next.
    Bytes b = FlvHeader(1);
    Tag(b, 9, 483);  // the next tag header straddles the first sector end
    Tag(b, 9, 30);
    b.U8(0);
    cases.push_back({"FLV tag header across a sector end", "FLV", b, 13 + 498 + 45});
  }
  // The same tag bytes follow this header and the next one, so only the flags or the data offset
  // can cause the refusal.
  cases.push_back({"FLV flags 2", "FLV", FlvHeader(2).U8(9).BE24(10).Fill(30, 0), 0});
  cases.push_back({"FLV data offset 0", "FLV", FlvHeader(5, 0).U8(9).BE24(10).Fill(30, 0), 0});
  // The length is little-endian: E8 03 00 00 is 1000, the 8 header bytes plus 992 of filler.
  cases.push_back({"SWF uncompressed", "SWF", Bytes().Text("FWS").U8(6).Raw({0xE8, 0x03, 0, 0}).Fill(992, 0x63), 1000});
  cases.push_back({"SWF of 2 MiB", "SWF", Bytes().Text("FWS").U8(6).Raw({0, 0, 0x20, 0}).Fill(992, 0x63), 0});
  cases.push_back({"SWF byte 0 not C, F or Z", "SWF", Bytes().Text("XWS").U8(6).Raw({0xE8, 0x03, 0, 0}), 0});
  {
    Bytes b = Rmf(5);
    Chunk(b, "PROP", 50);
    Chunk(b, "CONT", 40);
    Chunk(b, "MDPR", 100);
    Chunk(b, "DATA", 1000);
    Chunk(b, "INDX", 60);
    b.Fill(8, 0);
    cases.push_back({"RM chunks up to INDX", "RM", b, 18 + 1250});
  }
  {
    Bytes b = Rmf(0);
    Chunk(b, "PROP", 50);
    Chunk(b, "MDPR", 100);
    Chunk(b, "DATA", 300);
    cases.push_back({"RM with 0 headers walks three chunks", "RM", b, 18 + 450});
  }
  {
    // 18 + 490 = 508 puts the next header at 508 to 515. With a header count of 0 the walk takes
    // five chunks, PROP and four DATA, so two of the six DATA chunks stay out of the size.
    Bytes b = Rmf(0);
    Chunk(b, "PROP", 490);  // the next chunk header straddles the first sector end
    for (int i = 0; i < 6; ++i) Chunk(b, "DATA", 100);
    cases.push_back({"RM chunk header across a sector end; at most N + 5 chunks", "RM", b, 18 + 490 + 400});
  }
  {
    Bytes b = Rmf(1);
    Chunk(b, "PROP", 50);
    // A chunk of size 0 would never move the walk forward; the whole file is refused, not cut off
    // before it.
    b.Text("DATA").BE32(0);
    cases.push_back({"RM chunk of size 0", "RM", b, 0});
  }
  {
    // The length 1000 at offset 12 puts the RaTC mark at 1000 + 16 = 1016. Only 1024 bytes are
    // built, so the expected 1044 reaches past them into the medium.
    Bytes b = Bytes().Text(".ra").U8(0xFD).BE16(4).BE16(0).Text(".ra4").BE32(1000);
    b.PadTo(1016, 0x64).Text("RaTC").BE32(10);
    cases.push_back({"RA with RaTC at S + 16", "RA", b, 1044});
    cases.push_back({"RA through its RAM row", "RAM", b, 1044});
  }
  {
    Bytes b = Bytes().Text(".ra").U8(0xFD).BE16(4).BE16(0).Text(".ra4").BE32(1000);
    b.PadTo(1016, 0x64).Text("RaTc").BE32(10);
    cases.push_back({"RA without RaTC", "RA", b, 0});
  }
  return cases;
}

TEST(FlashRealScanners, WalksAndHeaderSizesAtTwoPositions) {
  for (const auto& c : Cases()) {
    for (uint64_t start : {6u, 63u}) {
      SCOPED_TRACE(std::string(c.m_pszName) + " at " + std::to_string(start));
      // The RAM row yields files with the extension ra; for the other labels it is the label in
      // lower case.
      std::string extension = c.m_pszLabel == std::string("RAM") ? "ra" : c.m_pszLabel;
      for (char& ch : extension) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      ExpectCarved(c.m_file, c.m_pszLabel, start, c.m_nSize ? extension.c_str() : nullptr, c.m_nSize);
    }
  }
}

TEST(FlashRealScanners, EndSectors) {
  struct EndCase {
    const char* m_pszName;
    std::unique_ptr<CBaseScanner> m_pScanner;
    std::vector<uint8_t> m_file;
    uint64_t m_nSize;
    uint64_t m_nEndOffset;
  };
  Bytes ra = Bytes().Text(".ra").U8(0xFD).BE16(4).BE16(0).Text(".ra4").BE32(1000);
  ra.PadTo(1016, 0).Text("RaTC").BE32(10);
  // The compressed and FWS rows hold just 8 bytes on a 40-sector medium, so their lengths come
  // from the header alone. 300000 / 512 is 585 whole sectors and a third of that 195; 3000 gives
  // 5, then 1. For RA the end is 1016 / 512 = 1, although 1044 / 512 would be 2.
  EndCase cases[] = {
      // A compressed movie's end sector is a third of its length in sectors.
      {"CWS of 300000", std::make_unique<CSWFScanner>(), Bytes().Text("CWS").U8(9).LE32(300000), 300000, 195},
      {"ZWS of 3000", std::make_unique<CSWFScanner>(), Bytes().Text("ZWS").U8(13).LE32(3000), 3000, 1},
      {"FWS of 1048575", std::make_unique<CSWFScanner>(), Bytes().Text("FWS").U8(9).LE32(1048575), 1048575, 2047},
      {"RA end from S + 16", std::make_unique<CRAScanner>(), ra, 1044, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    DirectRun run;
    ASSERT_EQ(run.Run(*c.m_pScanner, MediumBuilder(40).Place(3, c.m_file).Bytes(), 3), 1);
    EXPECT_EQ(c.m_pScanner->m_nFileSize, c.m_nSize);
    EXPECT_EQ(c.m_pScanner->m_nEndSector, 3 + c.m_nEndOffset);
    EXPECT_EQ(Utf16ToUtf8(c.m_pScanner->m_strExtension), c.m_pszName[0] == 'R' ? "ra" : "swf");
  }
}

TEST(FlashRealScanners, CancelDuringTheWalksRejects) {
  Bytes flv = FlvHeader();
  Tag(flv, 9, 100);
  Bytes rm = Rmf(1);
  Chunk(rm, "PROP", 50);
  CFLVScanner flvScanner;
  CRMScanner rmScanner;
  // The casts give the list one element type; comparing the pointer then picks the file that
  // belongs to the scanner.
  for (CBaseScanner* scanner : {static_cast<CBaseScanner*>(&flvScanner), static_cast<CBaseScanner*>(&rmScanner)}) {
    DirectRun run;
    const auto& file = scanner == &flvScanner ? flv : rm;
    // The cancel is already requested when the run starts, so the scanner itself must notice it,
    // answer 0 and leave the state at stopped.
    EXPECT_EQ(run.Run(*scanner, MediumBuilder(40).Place(3, file).Bytes(), 3, kStateCancelRequested), 0);
    EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
  }
}

}  // namespace
}  // namespace kovra::test
