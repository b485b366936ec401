// Matroska/WebM, MPEG transport streams, FLAC, ADTS AAC and Opus, crafted field by field.
#include <gtest/gtest.h>

#include "scanners/media/AACScanner.h"
#include "scanners/media/FLACScanner.h"
#include "scanners/media/MP3Scanner.h"
#include "scanners/media/MatroskaScanner.h"
#include "scanners/media/MsbCrc.h"
#include "scanners/media/OGGScanner.h"
#include "scanners/media/TransportStreamScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"

namespace kovra::test {
namespace {

// An EBML element: ID bytes, then the size in `sizeBytes` bytes (all value bits set: unknown).
Bytes Element(std::vector<uint8_t> id, const std::vector<uint8_t>& body, int sizeBytes = 8, bool unknown = false) {
  Bytes b;
  b.Raw(id);
  // An EBML size of all one bits is reserved for unknown, so a body must stay below that value:
  // one size byte holds at most 126.
  const uint64_t size = unknown ? (uint64_t(1) << (7 * sizeBytes)) - 1 : body.size();
  // The marker bit shares the first byte with the top size bits. 700 in two bytes is 0x40 | 0x02,
  // then 0xBC; with eight bytes the marker is 0x01 and seven size bytes follow.
  b.U8(uint8_t((0x80 >> (sizeBytes - 1)) | (size >> (8 * (sizeBytes - 1)))));
  for (int k = sizeBytes - 2; k >= 0; --k) b.U8(uint8_t(size >> (8 * k)));
  return b.Raw(body);
}

Bytes EbmlHeader(const std::string& docType) {
  Bytes children;
  children.Raw(Element({0x42, 0x86}, {1}, 1)).Raw(Element({0x42, 0x82}, Bytes().Text(docType), 1));
  return Element({0x1A, 0x45, 0xDF, 0xA3}, children, 1);
}

TEST(MatroskaScanner, SegmentSizeOrItsElementsGiveTheLength) {
  const Bytes info = Element({0x15, 0x49, 0xA9, 0x66}, std::vector<uint8_t>(40, 1), 2);
  const Bytes cluster = Element({0x1F, 0x43, 0xB6, 0x75}, std::vector<uint8_t>(2000, 2), 4);
  const Bytes known = Bytes().Raw(EbmlHeader("matroska")).Raw(Element({0x18, 0x53, 0x80, 0x67}, Bytes().Raw(info).Raw(cluster)));
  Bytes block = Element({0xA3}, std::vector<uint8_t>(700, 3), 2);
  Bytes live = EbmlHeader("webm");
  // The body passed here only sets what comes first. The cluster and the cues appended below
  // belong to this segment as well, because its size is unknown.
  live.Raw(Element({0x18, 0x53, 0x80, 0x67}, Bytes().Raw(info), 8, true));  // unknown size: its data follows
  live.Raw(Element({0x1F, 0x43, 0xB6, 0x75}, Bytes().Raw(Element({0xE7}, {0}, 1)).Raw(block).Raw(block), 8, true));
  // Cues cannot lie inside a cluster, so this ID is what ends the cluster of unknown size; random
  // medium bytes after it must end the walk.
  live.Raw(Element({0x1C, 0x53, 0xBB, 0x6B}, std::vector<uint8_t>(30, 4), 1));
  RunScannerCases<CMatroskaScanner>({
      {"known segment size", known, 1, known.Size(), u"mkv"},
      {"unknown segment and cluster sizes walked to the last element", live, 1, live.Size(), u"webm"},
      {"another document type", Bytes().Raw(EbmlHeader("mastroska")).Raw(Element({0x18, 0x53, 0x80, 0x67}, info)), -1},
      {"no segment after the header", Bytes().Raw(EbmlHeader("webm")).Raw(info), 0},
  }, false);
}

// A transport stream packet of `pid` whose payload begins a table section `table` with a right CRC (or a
// plain payload when `table` is negative); with `timestamp`, the 4-byte arrival time in front.
Bytes Packet(uint16_t pid, int table, bool timestamp, bool goodCrc = true) {
  Bytes p;
  if (timestamp) p.BE32(0x0ABCDEF0);
  const size_t start = p.Size();
  // Sync byte, then 0x40 for "a section starts here" above the high PID bits, the low PID bits,
  // and 0x10 for payload without an adaptation field.
  p.U8(0x47).U8(uint8_t((table >= 0 ? 0x40 : 0) | (pid >> 8))).U8(uint8_t(pid)).U8(0x10);
  if (table >= 0) {
    p.U8(0);  // pointer field
    const size_t section = p.Size();
    // The section length 13 counts what follows it: 9 bytes here and the 4 CRC bytes. Program 1
    // points to PID 0x100, the one Stream fills up with. Other table numbers get the same body, so
    // only their number and CRC mean anything.
    p.U8(uint8_t(table)).U8(0xB0).U8(13).BE16(1).U8(0xC1).U8(0).U8(0).BE16(1).BE16(0xE100);
    // The CRC runs from the table number on, leaving out the pointer field in front.
    uint32_t crc = Crc32Msb::Update(0xFFFFFFFFu, p.m_b.data() + section, p.Size() - section);
    p.BE32(goodCrc ? crc : crc ^ 1);
  }
  // Measured from the sync byte, so a timestamped packet comes to 192 bytes in all.
  return p.PadTo(start + 188, 0xFF);
}

Bytes Stream(bool timestamp, size_t packets, int firstTable = 0, bool goodCrc = true) {
  Bytes b;
  b.Raw(Packet(firstTable == 0 ? 0 : 0x11, firstTable, timestamp, goodCrc));
  // goodCrc reaches only the first packet; this second one, the association table on PID 0, keeps
  // a right CRC.
  if (firstTable != 0) b.Raw(Packet(0, 0, timestamp));
  while (b.Size() < packets * (timestamp ? 192 : 188)) b.Raw(Packet(0x100, -1, timestamp));
  return b;
}

TEST(TransportStreamScanner, RunOfPacketsFromAProgramTable) {
  RunScannerCases<CTransportStreamScanner>(
      {
          {"188-byte packets", Stream(false, 40), 1, 40 * 188, u"ts"},
          {"too short a run", Stream(false, 3), 0},
          {"table CRC fails", Stream(false, 40, 0, false), -1},
          {"first packet of another stream", [] { Bytes b = Stream(false, 40); b.m_b[2] = 0x44; return b; }(), -1},
      },
      false, CTransportStreamScanner::kPlainPacket);
  // In a plain stream byte 4 is the pointer field, 0, where a timestamped packet has its sync
  // byte; hence no match.
  RunScannerCases<CTransportStreamScanner>(
      {
          {"192-byte packets", Stream(true, 25), 1, 25 * 192, u"m2ts"},
          {"service table first, association table next", Stream(true, 25, 0x42), 1, 25 * 192, u"m2ts"},
          {"plain packets are not timestamped ones", Stream(false, 40), -1},
      },
      false, CTransportStreamScanner::kTimestampedPacket);
}

// A FLAC frame: fixed block size `block` (coded in 8 bits), frame number `number`, `payload` bytes, CRC-16.
Bytes FlacFrame(uint32_t number, uint32_t block, size_t payload) {
  Bytes f;
  // The number fits one byte only below 128, where FLAC's variable-length coding is the plain
  // value. The block size is stored less one, so 200 becomes 199 and 256 is the largest.
  f.U8(0xFF).U8(0xF8).U8(0x69).U8(0x08).U8(uint8_t(number)).U8(uint8_t(block - 1));
  f.U8(Crc8Flac::Update(0, f.m_b.data(), f.Size()));
  for (size_t k = 0; k < payload; ++k) f.U8(uint8_t(k * 7 + number));
  // The CRC-16 covers the header with its CRC-8 and the payload. The payload is no real audio, so
  // a frame can only be judged by its header and checks.
  return f.BE16(Crc16Flac::Update(0, f.m_b.data(), f.Size()));
}

Bytes Flac(uint64_t totalSamples, size_t frames, uint32_t block = 200, size_t payload = 300) {
  Bytes b;
  b.Text("fLaC").U8(0x00).BE24(34).BE16(uint16_t(block)).BE16(uint16_t(block)).BE24(0).BE24(0);
  // Packed as 20 bits of sample rate, 3 of channels less one (0, mono), 5 of sample width less one
  // (15) and 36 of total samples, where 0 means unknown.
  b.BE64((uint64_t(44100) << 44) | (uint64_t(15) << 36) | totalSamples).Fill(16, 0);
  b.U8(0x84).BE24(20).Fill(20, 0x20);  // a last VORBIS_COMMENT block
  // Each frame is one byte longer than the one before, so no fixed step from frame to frame finds
  // them all.
  for (size_t k = 0; k < frames; ++k) b.Raw(FlacFrame(uint32_t(k), block, payload + k));
  return b;
}

TEST(FLACScanner, FramesWhoseChecksHoldUpToTheSampleCount) {
  // The marker, STREAMINFO with its 4-byte block header (4 + 34), and the comment block (4 + 20).
  const size_t header = 4 + 38 + 24;
  auto framesBytes = [](size_t n) {
    size_t s = 0;
    for (size_t k = 0; k < n; ++k) s += 7 + 300 + k + 2;
    return s;
  };
  Bytes tagged;
  tagged.Text("ID3").U8(4).U8(0).U8(0).Raw({0, 0, 1, 0}).Fill(128, 0).Raw(Flac(2000, 10));
  Bytes damaged = Flac(2000, 10);
  // Only payload changes, so the frame's header CRC-8 still holds and the CRC-16 at its end has to
  // catch it.
  damaged.m_b[header + framesBytes(6) + 50] ^= 0x10;  // the seventh frame's data
  RunScannerCases<CFLACScanner>({
      {"sample count reached", Flac(2000, 10), 1, header + framesBytes(10), u"flac"},
      {"frames past the sample count are walked while they follow", Flac(1900, 12), 1, header + framesBytes(12), u"flac"},
      {"no sample count: to the last frame", Flac(0, 7), 1, header + framesBytes(7), u"flac"},
      {"ends before a frame whose CRC fails", damaged, 1, header + framesBytes(6), u"flac"},
      {"behind an ID3v2 tag", tagged, 1, tagged.Size(), u"flac"},
      {"no frame after the metadata", Flac(2000, 0), 0},
      {"STREAMINFO not first", [] { Bytes b = Flac(2000, 3); b.m_b[4] = 0x04; return b; }(), 0},
  }, false);
}

// ADTS frames of `length` bytes each (MPEG-4 AAC LC, 44.1 kHz, stereo, no CRC).
Bytes Adts(size_t frames, uint32_t length = 300) {
  Bytes b;
  for (size_t k = 0; k < frames; ++k) {
    // The 13-bit frame length counts the 7 header bytes and is split over three bytes as 2, 8 and
    // 3 bits: 300 gives 0, 37 and 4.
    b.U8(0xFF).U8(0xF1).U8(0x50).U8(uint8_t(0x80 | (length >> 11))).U8(uint8_t(length >> 3));
    b.U8(uint8_t(((length & 7) << 5) | 0x1F)).U8(0xFC).Fill(length - 7, uint8_t(k));
  }
  return b;
}

Bytes Id3(size_t body) {
  // ID3v2 sizes use 7 bits a byte: 600 is stored as 4 and 88 (4 * 128 + 88). Two bytes are filled,
  // so the body must stay below 16384; the whole tag is body + 10 bytes.
  return Bytes().Text("ID3").U8(3).U8(0).U8(0).Raw({0, 0, uint8_t(body >> 7), uint8_t(body & 0x7F)}).Fill(body, 0);
}

TEST(AACScanner, ChainOfFramesWithTheSameFormat) {
  Bytes otherRate = Adts(20);
  otherRate.Raw(Adts(5));
  // The four frames behind this one still have the first rate, yet the expected size stops at
  // 6000.
  otherRate.m_b[20 * 300 + 2] = 0x54;  // 32 kHz from the 21st frame on
  // Five bare frames are refused while three behind a tag are enough.
  RunScannerCases<CAACScanner>({
      {"bare stream", Adts(20), 1, 6000, u"aac"},
      {"ID3v1 block after the last frame", Bytes().Raw(Adts(20)).Text("TAG").Fill(125, 0x20), 1, 6128, u"aac"},
      {"behind an ID3v2 tag", Bytes().Raw(Id3(600)).Raw(Adts(3)), 1, 610 + 900, u"aac"},
      {"a frame of another sampling rate ends it", otherRate, 1, 6000, u"aac"},
      {"too short a bare chain", Adts(5), 0},
      {"tag before MP3 frames", Bytes().Raw(Id3(600)).Raw({0xFF, 0xFB, 0x90, 0x64}).Fill(3000, 0), 0},
  }, false);
}

TEST(MP3Scanner, TagInFrontOfFlacOrAacIsNotAnMp3) {
  for (const auto& audio : {Bytes().Raw(Adts(20)), Bytes().Text("fLaC").Fill(100, 0)}) {
    Bytes file = Id3(600);
    // The tag alone passes MatchHeader, so the refusal comes from MeasureFile, which must not skip
    // ahead to this sync.
    file.Raw(audio).Raw({0xFF, 0xFB, 0x90, 0x64}).Fill(20000, 0);  // a frame sync further on
    CMP3Scanner scanner;
    DirectRun run;
    EXPECT_EQ(run.Run(scanner, MediumBuilder(200).Place(5, file).Bytes(), 5), 0);
  }
}

TEST(OggScanner, OpusStreamIsNamedOpus) {
  Bytes b;
  // One segment of 19 bytes: "OpusHead" and 11 more. Both pages carry a zero checksum and are
  // still expected to be found.
  b.Text("OggS").U8(0).U8(2).Fill(8, 0).LE32(1).LE32(0).LE32(0).U8(1).U8(19).Text("OpusHead").Fill(11, 1);
  // Flag 4 marks the stream's last page, so the length ends here, at 47 + 58 = 105 bytes.
  b.Text("OggS").U8(0).U8(4).Fill(8, 0).LE32(1).LE32(1).LE32(0).U8(1).U8(30).Fill(30, 2);
  COGGScanner scanner;
  DirectRun run;
  ASSERT_EQ(run.Run(scanner, MediumBuilder(40).Place(2, b).Bytes(), 2), 1);
  EXPECT_EQ(scanner.GetExtension(), u"opus");
  EXPECT_EQ(scanner.m_nFileSize, b.Size());
}

}  // namespace
}  // namespace kovra::test
