// Walks over a medium whose reads fail beyond the file's first sector: every scanner ends, and none finds
// a longer file than on a sound medium.
#include <gtest/gtest.h>

#include <functional>

#include "scanners/media/FLVScanner.h"
#include "scanners/media/MIDIScanner.h"
#include "scanners/media/IsoMediaScanner.h"
#include "scanners/media/MP3Scanner.h"
#include "scanners/media/OGGScanner.h"
#include "scanners/media/RMScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

struct Case {
  const char* m_pszName;
  // A factory rather than an instance, so the sound and the failing walk each start on a fresh
  // scanner and no state carries over.
  std::function<std::unique_ptr<CBaseScanner>()> m_make;
  Bytes m_file;
};

// A page is 27 header bytes, 2 lacing bytes and the 255 + 100 = 355 bytes they add up to, 384 in
// all. Page 1 thus has its header inside the first sector, while page 2 at 768 lies beyond it.
Bytes OggPages() {
  Bytes b;
  for (uint32_t k = 0; k < 4; ++k)
    b.Text("OggS").U8(0).U8(k == 3 ? 4 : 0).Fill(8, 0).LE32(1).LE32(k).LE32(0).U8(2).U8(255).U8(100).Fill(355, 0x4F);
  return b;
}

TEST(MediaScanners, ReadsFailingBeyondTheFirstSectorEndTheWalks) {
  Bytes mov;
  mov.BE32(24).Text("ftypqt  ").BE32(0).Text("qt  ").PadTo(24, 0).BE32(400).Text("moov").Fill(392, 1);
  mov.BE32(3000).Text("mdat").Fill(2992, 2);
  Bytes mp3;
  // The tag states size 0 but 300 zero bytes follow, so the first frame sits at 310 and the
  // second, at 727, is already out of reach of the failing run.
  mp3.Text("ID3").U8(3).U8(0).U8(0).BE32(0).Fill(300, 0);
  for (int k = 0; k < 30; ++k) mp3.BE32(0xFFFB9000).Fill(413, 0x55);
  Bytes midi;
  midi.Text("MThd").BE32(6).BE16(1).BE16(3);
  midi.BE16(96);
  for (int k = 0; k < 3; ++k) midi.Text("MTrk").BE32(400).Fill(400, 0);
  Bytes flv;
  flv.Text("FLV").U8(1).U8(5).BE32(9).BE32(0);
  for (int k = 0; k < 5; ++k) flv.U8(9).BE24(300).Fill(7, 0).Fill(300, 0x61).BE32(311);
  Bytes rm;
  rm.Text(".RMF").BE32(18).BE16(0).BE32(0).BE32(4);
  for (const char* id : {"PROP", "CONT", "MDPR", "DATA"}) rm.Text(id).BE32(400).Fill(392, 0x62);

  const Case cases[] = {
      {"mov", [] { return std::make_unique<CIsoMediaScanner>(); }, mov},
      {"mp3", [] { return std::make_unique<CMP3Scanner>(); }, mp3},
      {"ogg", [] { return std::make_unique<COGGScanner>(); }, OggPages()},
      {"midi", [] { return std::make_unique<CMIDIScanner>(); }, midi},
      {"flv", [] { return std::make_unique<CFLVScanner>(); }, flv},
      {"rm", [] { return std::make_unique<CRMScanner>(); }, rm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    const auto medium = MediumBuilder(80, 1, true).Place(5, c.m_file).Bytes();
    auto sound = c.m_make();
    DirectRun soundRun;
    ASSERT_EQ(soundRun.Run(*sound, medium, 5), 1);
    EXPECT_EQ(sound->m_nFileSize, c.m_file.Size());

    auto failing = c.m_make();
    DirectRun failingRun;
    // The file starts at byte 5 * 512, so failing from 6 * 512 on leaves exactly its first 512
    // bytes readable.
    const int answer = failingRun.Run(*failing, medium, 5, kStateScanning, 6 * 512);
    // Either answer is allowed, since a scanner may reject or settle for what it could read; a
    // find only must not outgrow the sound one.
    if (answer == 1) EXPECT_LE(failing->m_nFileSize, sound->m_nFileSize);
  }
}

}  // namespace
}  // namespace kovra::test
