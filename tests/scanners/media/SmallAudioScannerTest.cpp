/*
 * Checks the size, extension and end sector that the AIFF, AU and MIDI scanners derive from short
 * big-endian headers. RunCases puts one file after another at sector 60 and runs the scanner it
 * was given on it, while the last test carves 2000-byte files through ExpectCarved at two start
 * sectors. Sizes come from header fields or, for MIDI, from a walk over the track headers.
 */
#include <gtest/gtest.h>

#include "scanners/media/AIFFScanner.h"
#include "scanners/media/AUScanner.h"
#include "scanners/media/MIDIScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

struct SizeCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  int m_nAnswer;  // MeasureFile's answer; -1: MatchHeader says no
  const char* m_pszExtension;
  uint64_t m_nSize;
  uint64_t m_nEndOffset;  // end sector - start sector
};

// One scanner object serves the whole list, so a run must not depend on what the one before it
// left behind. A failed ASSERT_EQ leaves this function, and the remaining cases are then not run.
void RunCases(CBaseScanner& scanner, const std::vector<SizeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    DirectRun run;
    Bytes file;
    file.Raw(c.m_file).PadTo(2048, 0x21);
    ASSERT_EQ(run.Run(scanner, MediumBuilder(80).Place(60, file).Bytes(), 60), c.m_nAnswer);
    if (c.m_nAnswer != 1) continue;
    EXPECT_EQ(Utf16ToUtf8(scanner.m_strExtension), c.m_pszExtension);
    EXPECT_EQ(scanner.m_nFileSize, c.m_nSize);
    EXPECT_EQ(scanner.m_nEndSector, 60 + c.m_nEndOffset);
  }
}

Bytes Form(uint32_t rest, const char* type) { return Bytes().Text("FORM").BE32(rest).Text(type).Text("COMM"); }

// The size is the stored length plus 8, and the end offset is size / 512: 1008 / 512 = 1. A length
// with bit 31 set still answers 1, but with size 0 and the end at the start sector.
TEST(AiffScanner, SizeFromTheFormHeader) {
  CAIFFScanner scanner;
  RunCases(scanner, {
                        {"AIFF", Form(1000, "AIFF"), 1, "aiff", 1008, 1},
                        {"AIFC", Form(1000, "AIFC"), 1, "aif", 1008, 1},
                        {"other form type", Form(1000, "8SVX"), -1, "", 0, 0},
                        {"negative size gives no file", Form(0x80000000, "AIFF"), 1, "aiff", 0, 0},
                    });
}

// The extension follows the word at bytes 20 to 23 (the channel count in the usual layout).
Bytes Au(uint32_t offset, uint32_t size, uint32_t word20) {
  return Bytes().Text(".snd").BE32(offset).BE32(size).BE32(1).BE32(8000).BE32(word20);
}

// The size is data offset plus data size, and the end offset is size / 512 - 1 with 0 as the
// floor: 24 + 2000 = 2024 gives 3 - 1 = 2. The sum needs 64 bits: 0x200 + 0xFFFFFF00 =
// 0x100000100.
TEST(AuScanner, SizeFromTheHeader) {
  CAUScanner scanner;
  RunCases(scanner, {
                        {"word 3 at bytes 20 to 23", Au(24, 1000, 3), 1, "snd", 1024, 1},
                        {"word 1 at bytes 20 to 23", Au(24, 2000, 1), 1, "au", 2024, 2},
                        {"under one sector ends at its start", Au(24, 100, 1), 1, "au", 124, 0},
                        {"data offset below 24", Au(20, 1000, 1), -1, "", 0, 0},
                        {"data size 0", Au(24, 0, 1), 0, "", 0, 0},
                        {"data size not known", Au(24, 0xFFFFFFFF, 1), 0, "", 0, 0},
                        {"sum beyond 32 bits", Au(0x200, 0xFFFFFF00, 2), 1, "snd", 0x100000100, 0x7FFFFF},
                    });
}

Bytes Midi(uint16_t tracks) { return Bytes().Text("MThd").BE32(6).BE16(1).BE16(tracks).BE16(96); }

// A track adds 8 plus its stated length to the 14 header bytes: 14 + 8 + 500 = 522. One track
// gives midi, several give mid. A chunk that begins with M but is not MTrk adds nothing and keeps
// the file, while one that begins with X rejects it.
TEST(MidiScanner, TrackWalk) {
  Bytes three = Midi(3);
  three.Text("MTrk").BE32(484).Fill(484, 0);  // the second chunk header straddles the first sector end
  three.Text("MTrk").BE32(300).Fill(300, 0).Text("MTrk").BE32(20).Fill(20, 0);
  Bytes badSecond = Midi(3);
  badSecond.Text("MTrk").BE32(10).Fill(10, 0).Text("XTrk").BE32(10);
  Bytes stuck = Midi(4);
  stuck.Text("MTrk").BE32(10).Fill(10, 0).Text("Mxyz");
  CMIDIScanner scanner;
  RunCases(scanner, {
                        {"one track", Midi(1).Text("MTrk").BE32(500), 1, "midi", 522, 1},
                        {"one track, M but not MTrk", Midi(1).Text("Mxyz"), 1, "midi", 14, 0},
                        {"one track without M", Midi(1).Text("XTrk"), 0, "", 0, 0},
                        {"three tracks across a sector end", three, 1, "mid", 14 + 492 + 308 + 28, 1},
                        {"second chunk begins with X", badSecond, 0, "", 0, 0},
                        {"M that is not MTrk holds the walk", stuck, 1, "mid", 32, 0},
                        {"no tracks", Midi(0).Text("MTrk").BE32(10), 0, "", 0, 0},
                        {"header length 7", Bytes().Text("MThd").BE32(7).BE16(1).BE16(1), -1, "", 0, 0},
                    });
}

TEST(SmallAudioScanners, FoundThroughTheEngineAtTwoPositions) {
  struct Case {
    const char* m_pszLabel;
    std::vector<uint8_t> m_file;
    const char* m_pszExtension;
    uint64_t m_nSize;
  };
  // The header values of each case add up to 2000, such as 24 + 1976 for SND and 14 + 8 + 100 + 8
  // + 1870 for MID. A changed header must keep that sum, because the loop pads the file to 2000
  // bytes.
  const Case cases[] = {
      {"AIF", Form(1992, "AIFC"), "aif", 2000},
      {"AU", Au(32, 1968, 1), "au", 2000},
      {"SND", Au(24, 1976, 2), "snd", 2000},
      {"MIDI", Midi(1).Text("MTrk").BE32(1978), "midi", 2000},
      {"MID", Midi(2).Text("MTrk").BE32(100).Fill(100, 0).Text("MTrk").BE32(1870), "mid", 2000},
  };
  for (const auto& c : cases) {
    for (uint64_t start : {5u, 62u}) {
      SCOPED_TRACE(std::string(c.m_pszLabel) + " at " + std::to_string(start));
      Bytes file;
      file.Raw(c.m_file).PadTo(2000, 0x21);
      ExpectCarved(file, c.m_pszLabel, start, c.m_pszExtension, c.m_nSize);
    }
  }
}

}  // namespace
}  // namespace kovra::test
