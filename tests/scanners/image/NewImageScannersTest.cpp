// WebP, JPEG XL (box container) and Photoshop documents, crafted field by field.
#include <gtest/gtest.h>

#include "scanners/image/JxlScanner.h"
#include "scanners/image/PsdScanner.h"
#include "scanners/image/WebPScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"

namespace kovra::test {
namespace {

// Builds the file from (id, length) pairs. An odd-length chunk gets one pad byte that its length
// field does not count: ALPH 999 takes 8 + 999 + 1 = 1008 bytes. `sizeDelta` makes the RIFF size
// disagree with the bytes written.
Bytes WebP(const std::vector<std::pair<std::string, uint32_t>>& chunks, int64_t sizeDelta = 0) {
  Bytes b;
  b.Text("RIFF").LE32(0).Text("WEBP");
  for (const auto& [id, length] : chunks) b.Text(id).LE32(length).Fill(length + (length & 1), 0x11);
  b.m_b[4] = 0;  // the RIFF size covers everything after its own field
  const uint32_t rest = uint32_t(int64_t(b.Size()) - 8 + sizeDelta);
  for (int k = 0; k < 4; ++k) b.m_b[4 + k] = uint8_t(rest >> (8 * k));
  return b;
}

TEST(WebPScanner, LengthIsTheRiffSizeAndEightBytes) {
  // One VP8 chunk of 3000 gives 12 + 8 + 3000 = 3020 bytes, with a RIFF size of 3012. With a delta
  // of -100 the RIFF size states a 620-byte file, while its only chunk would end at 720.
  RunScannerCases<CWebPScanner>({
      {"lossy", WebP({{"VP8 ", 3000}}), 1, 3020, u"webp"},
      {"odd chunk padded, extended with alpha", WebP({{"VP8X", 10}, {"ALPH", 999}, {"VP8 ", 2001}}), 1,
       12 + 18 + 1008 + 2010, u"webp"},
      {"lossless", WebP({{"VP8L", 700}}), 1, 720, u"webp"},
      {"first chunk of another kind", WebP({{"JUNK", 700}}), -1},
      {"first chunk longer than the file", WebP({{"VP8 ", 700}}, -100), -1},
      {"RIFF of another form", [] { Bytes b = WebP({{"VP8 ", 70}}); b.m_b[8] = 'A'; return b; }(), -1},
  }, true);
}

TEST(WebPScanner, ChunkHeadersAreOwnAndImageDataIsNot) {
  CWebPScanner scanner;
  DirectRun run;
  ASSERT_EQ(run.Run(scanner, MediumBuilder(40).Place(2, WebP({{"VP8X", 10}, {"ICCP", 600}, {"VP8 ", 4000}})).Bytes(), 2), 1);
  // Offsets within the file, end exclusive. VP8X (8 + 10) and ICCP (8 + 600) are own bytes
  // including their bodies; of the VP8 chunk only the 8-byte header is, so its 4000 bytes of image
  // data stay out.
  const std::vector<std::pair<uint64_t, uint64_t>> own = {{0, 12}, {12, 30}, {30, 638}, {638, 646}};
  EXPECT_EQ(scanner.m_ownRanges, own);
}

Bytes JxlContainer(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& boxes) {
  Bytes b;
  // The signature box (12 bytes) and the file type box (20) put the first box of `boxes` at offset
  // 32 and the major brand at offset 20, the byte the "another brand" case changes.
  b.BE32(12).Text("JXL ").Raw({0x0D, 0x0A, 0x87, 0x0A});
  b.BE32(20).Text("ftyp").Text("jxl ").BE32(0).Text("jxl ");
  for (const auto& [type, body] : boxes) b.BE32(uint32_t(8 + body.size())).Text(type).Raw(body);
  return b;
}

TEST(JxlScanner, ContainerIsMeasuredByItsBoxes) {
  // A jxlp body starts with a 4-byte counter whose top bit marks the last part: `part0` lacks it,
  // `part1` (0x80000001) has it. Without a marked part the codestream is incomplete and the answer
  // is 0.
  const std::vector<uint8_t> data(900, 0x33), part0 = Bytes().BE32(0).Fill(500, 0x33),
                             part1 = Bytes().BE32(0x80000001).Fill(700, 0x33);
  RunScannerCases<CJxlScanner>({
      {"whole codestream then Exif", JxlContainer({{"jxlc", data}, {"Exif", std::vector<uint8_t>(40, 1)}}), 1,
       32 + 908 + 48, u"jxl"},
      {"parts up to the last", JxlContainer({{"jbrd", std::vector<uint8_t>(50, 2)}, {"jxlp", part0}, {"jxlp", part1}}),
       1, 32 + 58 + 512 + 712, u"jxl"},
      {"parts without the last", JxlContainer({{"jxlp", part0}}), 0},
      {"no codestream", JxlContainer({{"Exif", std::vector<uint8_t>(40, 1)}}), 0},
      {"another brand", [] { Bytes b = JxlContainer({{"jxlc", std::vector<uint8_t>(90, 3)}}); b.m_b[20] = 'x'; return b; }(), -1},
  }, true);
}

// A Photoshop header: version, channels, rows, columns, depth, colour mode.
Bytes PsdHeader(uint16_t version, uint16_t channels, uint32_t rows, uint32_t columns, uint16_t depth = 8) {
  // 26 bytes in all; the section lengths follow directly.
  Bytes b;
  b.Text("8BPS").BE16(version).Fill(6, 0).BE16(channels).BE32(rows).BE32(columns).BE16(depth).BE16(3);
  return b;
}

TEST(PsdScanner, SectionsAndImageDataGiveTheLength) {
  Bytes raw = PsdHeader(1, 3, 10, 20);
  // Three length-prefixed sections (empty, 100 and 8 bytes), compression 0, then 3 channels of 10
  // rows of 20 bytes.
  raw.BE32(0).BE32(100).Fill(100, 0x38).BE32(8).Fill(8, 0).BE16(0).Fill(3 * 10 * 20, 0x44);
  Bytes oneBit = PsdHeader(1, 1, 4, 9, 1);
  // Nine one-bit columns round up to 2 bytes per row.
  oneBit.BE32(0).BE32(0).BE32(0).BE16(0).Fill(4 * 2, 0x44);
  Bytes rle = PsdHeader(1, 2, 3, 300);
  rle.BE32(0).BE32(0).BE32(0).BE16(1);
  // One 2-byte count for each row of each channel, 2 * 3 = 6. 303 is the most a 300-byte row can
  // take: one extra byte for every 128 bytes begun.
  for (uint16_t count : {5, 6, 7, 300, 303, 1}) rle.BE16(count);
  rle.Fill(5 + 6 + 7 + 300 + 303 + 1, 0x55);
  Bytes psb = PsdHeader(2, 1, 2, 70000);
  // Version 2 widens the third section's length to 8 bytes and the row counts to 4.
  psb.BE32(0).BE32(0).BE64(16).Fill(16, 0).BE16(1).BE32(9).BE32(11).Fill(20, 0x55);
  Bytes countTooLarge = PsdHeader(1, 1, 2, 10);
  countTooLarge.BE32(0).BE32(0).BE32(0).BE16(1).BE16(3).BE16(400).Fill(403, 0x55);
  Bytes deflated = PsdHeader(1, 1, 2, 10);
  deflated.BE32(0).BE32(0).BE32(0).BE16(2).Fill(30, 0x55);
  RunScannerCases<CPsdScanner>({
      {"raw", raw, 1, raw.Size(), u"psd"},
      {"raw, one bit per pixel", oneBit, 1, oneBit.Size(), u"psd"},
      {"run-length rows", rle, 1, rle.Size(), u"psd"},
      {"large document", psb, 1, psb.Size(), u"psb"},
      {"a row count no row can have", countTooLarge, 0},
      {"deflated image data", deflated, 0},
      {"version 3", [] { Bytes b = PsdHeader(3, 1, 2, 10); b.Fill(100, 0); return b; }(), -1},
      {"no channels", [] { Bytes b = PsdHeader(1, 0, 2, 10); b.Fill(100, 0); return b; }(), -1},
      {"side too long for a psd", [] { Bytes b = PsdHeader(1, 1, 2, 30001); b.Fill(100, 0); return b; }(), -1},
  }, true);
}

}  // namespace
}  // namespace kovra::test
