/*
 * Checks how MP3 streams are recognised and measured, from one frame header up to whole files.
 * FrameLength is tested alone first, because the frame walk steps by its result. Frames() and
 * Id3() then build bare and tagged streams, which ExpectCarved looks for at two start sectors. The
 * last tests damage a real file, put the first frame too far away and cancel a run. Bare streams
 * and tagged ones have different minimum sizes, so the frame counts in the table are chosen to
 * fall on either side of them.
 */
#include <gtest/gtest.h>

#include "scanners/media/MP3Scanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

TEST(MP3Scanner, FrameLengthPerVersionAndLayer) {
  struct Case {
    const char* m_pszName;
    uint32_t m_nHeader;
    uint32_t m_nPrevious;
    // Signed because -1 marks an invalid header, while 0 means a valid one whose length cannot be
    // known.
    int64_t m_nLength;
  };
  const Case cases[] = {
      {"MPEG-1 L3 128k 44.1k", 0xFFFB9000, 0, 417},
      {"MPEG-1 L3 128k 44.1k padded", 0xFFFB9200, 0, 418},
      {"MPEG-1 L3 320k 32k", 0xFFFBE800, 0, 1440},
      {"MPEG-1 L2 128k 48k", 0xFFFD8400, 0, 384},
      {"MPEG-1 L1 index 4 = 128k 44.1k", 0xFFFF4000, 0, 136},
      {"MPEG-1 L1 padded adds a 4-byte slot", 0xFFFF4200, 0, 140},
      {"MPEG-2 L3 32k 22.05k", 0xFFF34000, 0, 104},
      {"MPEG-2 L3 64k 24k padded", 0xFFF38600, 0, 193},
      {"MPEG-2 L2 64k 22.05k", 0xFFF58000, 0, 417},
      {"MPEG-2 L1 64k 22.05k", 0xFFF74000, 0, 136},
      {"MPEG-2.5 L3 8k 8k", 0xFFE31800, 0, 72},
      {"MPEG-2.5 L3 64k 11.025k", 0xFFE38000, 0, 417},
      {"free bitrate takes the last length", 0xFFFB0000, 417, 417},
      {"bad bitrate takes the last length", 0xFFFBF000, 418, 418},
      {"free bitrate with no last length stops", 0xFFFB0000, 0, 0},
      {"sampling-rate index 3", 0xFFFB9C00, 0, -1},
      {"reserved version", 0xFFEB9000, 0, -1},
      {"reserved layer", 0xFFF99000, 0, -1},
      {"broken sync", 0xFF7B9000, 0, -1},
      {"24 one bits", 0xFFFFFF00, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CMP3Scanner::FrameLength(c.m_nHeader, c.m_nPrevious), c.m_nLength) << c.m_pszName;
}

// `count` frames with header `header` and payload bytes that are never FF.
Bytes Frames(uint32_t header, int count, uint32_t length) {
  // The length must be the one FrameLength gives for the header, such as 417 for 0xFFFB9000, or
  // the walk would step to a place without a header.
  Bytes b;
  for (int i = 0; i < count; ++i) b.BE32(header).Fill(length - 4, 0x55);
  return b;
}

// The size field stays 0 whatever tagBytes is, so the first frame, at 10 + tagBytes, cannot be
// reached by skipping the stated size.
Bytes Id3(uint8_t major, uint8_t revision, size_t tagBytes) {
  Bytes b;
  b.Text("ID3").U8(major).U8(revision).U8(0).BE32(0);
  return b.Fill(tagBytes, 0);
}

struct Mp3Case {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  uint64_t m_nSize;  // 0: no find
};

std::vector<Mp3Case> Mp3Cases() {
  std::vector<Mp3Case> cases;
  cases.push_back({"bare MPEG-1 stream", Frames(0xFFFB9000, 30, 417), 30 * 417});
  cases.push_back({"bare stream under 10240 bytes", Frames(0xFFFB9000, 20, 417), 0});
  // The true MPEG-2 Layer III frame length carries the walk over every frame.
  cases.push_back({"bare MPEG-2 Layer III stream", Frames(0xFFF34000, 121, 104), 121 * 104});
  cases.push_back({"bare MPEG-2.5 Layer III stream", Frames(0xFFE31800, 150, 72), 150 * 72});
  {
    Bytes b;
    // 4 + 9 bytes put Xing at 13. Flags 3 announce a frame count, 100, and a byte count, 20000;
    // the rest is filler without further frames, so only the byte count can give the size.
    b.BE32(0xFFF3C4C0).Fill(9, 0).Text("Xing").BE32(3).BE32(100).BE32(20000).PadTo(20000, 0x55);
    cases.push_back({"bare stream with Xing at 13", b, 20000});
  }
  {
    Bytes b = Id3(3, 0, 1000);
    b.Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"ID3v2.3 then frames", b, 1010 + 30 * 417});
  }
  {
    Bytes b = Id3(4, 0, 1000);
    b.Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"ID3v2.4 then frames", b, 1010 + 30 * 417});
  }
  {
    Bytes b = Id3(2, 0, 1000);
    b.Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"ID3v2.2 is rejected", b, 0});
  }
  {
    Bytes b = Id3(3, 1, 1000);
    b.Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"revision other than 0 is rejected", b, 0});
  }
  {
    Bytes b = Id3(3, 0, 1000);
    // 1010 + 1251 + 128 = 2389 bytes, well under the 5120 that a tagged stream without the trailer
    // must reach.
    b.Raw(Frames(0xFFFB9000, 3, 417)).Text("TAG").Fill(125, 0x20);
    cases.push_back({"tagged walk ending at TAG takes the trailer, no minimum", b, 1010 + 3 * 417 + 128});
  }
  {
    Bytes b = Id3(3, 0, 1000);
    // 8933 bytes would be too few for a bare stream, whose minimum is 10240, but are enough behind
    // a tag.
    b.Raw(Frames(0xFFFB9000, 19, 417));
    cases.push_back({"tagged stream of 8933 bytes", b, 1010 + 19 * 417});
  }
  {
    Bytes b = Id3(3, 0, 100);
    b.Raw(Frames(0xFFFB9000, 8, 417));
    cases.push_back({"tagged stream under 5120 bytes", b, 0});
  }
  {
    Bytes b = Id3(4, 0, 600);  // the frame header straddles the first sector end
    const size_t frame = b.Size();
    // A single frame and then filler: a walk would end after 417 bytes, so 5000 has to come from
    // the count at frame + 48, 12 bytes after the start of Info.
    b.Raw(Frames(0xFFFB9000, 1, 417));
    for (int i = 0; i < 4; ++i) b.m_b[frame + 36 + i] = uint8_t("Info"[i]);
    b.PutBE32(frame + 48, 5000).PadTo(frame + 5000, 0x55).Text("TAG").Fill(125, 0x20);
    cases.push_back({"Info header: frame offset + byte count + trailer", b, frame + 5000 + 128});
  }
  {
    Bytes b = Id3(3, 0, 100);
    b.m_b[50] = 0xFF;
    b.m_b[51] = 0xFB;
    // 86 is 50 + 36, the same distance from the frame header at which the Info case has its mark.
    b.m_b[86] = 'X';
    b.m_b[87] = 'x';  // "Xx": not a Xing header, so the candidate at 50 is dropped
    b.Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"dropped candidate, search goes on", b, 110 + 30 * 417});
  }
  {
    // Five frames are too short a run to be believed, even with thirty good ones after the bad
    // header; in the next case thirty come first and are kept.
    Bytes b = Frames(0xFFFB9000, 5, 417);
    b.BE32(0xFFFFFFFF).Raw(Frames(0xFFFB9000, 30, 417));
    cases.push_back({"invalid header after a few frames rejects the file", b, 0});
  }
  {
    Bytes b = Frames(0xFFFB9000, 30, 417);
    b.BE32(0xFFFFFFFF);
    cases.push_back({"invalid header after a run of frames ends the stream (other data begins with FF)", b, 30 * 417});
  }
  {
    Bytes b = Frames(0xFFFB9000, 15, 417);
    // The damaged stretch is 4 + 200 = 204 bytes and counts towards the size, because good frames
    // go on behind it.
    b.BE32(0xFF00FF00).Fill(200, 0x55).Raw(Frames(0xFFFB9000, 15, 417));
    cases.push_back({"one bad frame among good ones is passed over", b, 30 * 417 + 204});
  }
  {
    Bytes b = Frames(0xFFFB9000, 30, 417);
    b.Text("TAG").Fill(125, 0x20);
    cases.push_back({"bare stream ending in an ID3v1 block takes it", b, 30 * 417 + 128});
  }
  return cases;
}

TEST(MP3Scanner, MeasuresBareAndTaggedStreams) {
  for (const auto& c : Mp3Cases()) {
    for (uint64_t start : {11u, 61u}) {
      SCOPED_TRACE(std::string(c.m_pszName) + " at " + std::to_string(start));
      Bytes file;
      file.Raw(c.m_file).U8(0);  // the walk stops at a byte that is not FF
      auto f = ExpectCarved(file, "MP3", start, c.m_nSize ? "mp3" : nullptr, c.m_nSize, 300);
      // The end is the sector offset rounded down: 12510 / 512 = 24, so a start of 11 ends at 35.
      // Rejected cases have no find to look at.
      if (f) EXPECT_EQ(f->m_nEnd, start + c.m_nSize / 512);
    }
  }
}

TEST(MP3Scanner, ARealStreamWithOneDamagedFrameHeaderComesBackWhole) {
  // A LAME CBR stream (ID3v2 tag, 143 frames, ID3v1 block) whose frame header in the middle is damaged.
  KOVRA_REQUIRE_CORPUS(corpus);
  auto mp3 = ReadWholeFile(corpus / "mp3/id3v23-id3v1-cbr.mp3");
  ASSERT_EQ(mp3.size(), 16384u);
  size_t at = mp3.size() / 2;
  while (at + 1 < mp3.size() && !(mp3[at] == 0xFF && mp3[at + 1] == 0xFB)) ++at;
  // The search above also stops at the end of the data, so this catches a miss and keeps the four
  // writes in bounds.
  ASSERT_LT(at + 4, mp3.size());
  for (size_t k = 0; k < 4; ++k) mp3[at + k] = 0xFF;
  ExpectCarved(mp3, "MP3", 20, "mp3", 16384, 200);
}

TEST(MP3Scanner, NoFrameWithinTenMebibytesRejects) {
  // The first frame lies 10 bytes past 10 MiB. The 21000 sectors hold the whole file, so the
  // refusal comes from the search limit and not from the medium's end.
  Bytes b = Id3(3, 0, 10 * 1024 * 1024);
  b.Raw(Frames(0xFFFB9000, 30, 417));
  CMP3Scanner scanner;
  DirectRun run;
  EXPECT_EQ(run.Run(scanner, MediumBuilder(21000, 1, true).Place(0, b).Bytes(), 0), 0);
}

TEST(MP3Scanner, CancelDuringTheSearchOrTaggedWalkRejects) {
  // With 2000 the first frame is at 2010, beyond the first sector, so the cancel meets the search;
  // with 10 it is at 20, and the walk can start at once.
  for (size_t tag : {size_t(2000), size_t(10)}) {
    Bytes b = Id3(3, 0, tag);
    b.Raw(Frames(0xFFFB9000, 30, 417));
    CMP3Scanner scanner;
    DirectRun run;
    EXPECT_EQ(run.Run(scanner, MediumBuilder(60).Place(1, b).Bytes(), 1, kStateCancelRequested), 0);
    EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
  }
}

}  // namespace
}  // namespace kovra::test
