/*
 * Builds RIFF and ASF headers in memory, puts them on a small test medium and checks the
 * extension, size and end sector that CAVIScanner and CASFScanner report. The extension tests go
 * through ExpectCarved with a label and a start sector. The size and cancel tests run a new
 * scanner through DirectRun and read its result fields, where 1 means a find and 0 a rejection.
 * Two of the ASF tests overwrite fields of a built file by byte offset, so their offsets depend on
 * the order in which Asf appends its parts.
 */
#include <gtest/gtest.h>

#include "scanners/media/ASFScanner.h"
#include "scanners/media/AVIScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// A RIFF file of `length` bytes with the codec code `handler` at offset 112.
Bytes Riff(const char* form, const char* first, const char* handler, uint32_t length) {
  Bytes b;
  // The size field leaves out the 8 bytes of the tag and of the field itself, so 3000 bytes are
  // stored as 2992.
  b.Text("RIFF").LE32(length - 8).Text(form).Text(first).PadTo(108, 0).Text("vids").Text(handler);
  return b.PadTo(length, 0x42);
}

// The codec code is matched by exact case: "divx" gives DIVX, while "DIVX" in capitals stays avi.
// An Xvid code outweighs the form, so even a WAVE file with it becomes XVID, but only if the form
// and first chunk are accepted at all.
TEST(RiffScanner, FormAndCodecChooseTheExtension) {
  struct Case {
    std::vector<uint8_t> m_file;
    const char* m_pszExtension;  // null: no find
  };
  const Case cases[] = {
      {Riff("AVI ", "LIST", "divx", 3000), "DIVX"}, {Riff("AVI ", "LIST", "DX50", 3000), "DIVX"},
      {Riff("AVI ", "JUNK", "Divx", 3000), "DIVX"}, {Riff("AVI ", "LIST", "XVID", 3000), "XVID"},
      {Riff("AVI ", "LIST", "xvid", 3000), "XVID"}, {Riff("AVI ", "LIST", "Xvid", 3000), "XVID"},
      {Riff("AVI ", "LIST", "H264", 3000), "avi"},  {Riff("AVI ", "LIST", "DIVX", 3000), "avi"},
      {Riff("WAVE", "fmt ", "abcd", 3000), "wav"},  {Riff("WAVE", "fmt ", "Xvid", 3000), "XVID"},
      {Riff("AVI ", "strl", "XVID", 3000), nullptr}, {Riff("WEBP", "VP8 ", "XVID", 3000), nullptr},
  };
  for (const auto& c : cases) {
    for (uint64_t start : {7u, 60u}) {
      SCOPED_TRACE(std::string(c.m_file.begin() + 8, c.m_file.begin() + 16) +
                   std::string(c.m_file.begin() + 112, c.m_file.begin() + 116) + " at " + std::to_string(start));
      auto f = ExpectCarved(c.m_file, "AVI", start, c.m_pszExtension, 3000);
      // The end is the sector of the last byte: 2999 / 512 and 3000 / 512 are both 5.
      if (f) EXPECT_EQ(f->m_nEnd, start + 3000 / 512);
    }
  }
}

// The size is the stored value plus 8, and the end offset is that size / 512: 0x100000000 / 512 =
// 0x800000. A stored 0 is rejected, while a stored 1 is already enough for a find of 9 bytes.
TEST(RiffScanner, SizesFromTheHeader) {
  struct Case {
    uint32_t m_nRest;
    int m_nAnswer;
    uint64_t m_nSize;
    uint64_t m_nEndOffset;
  };
  // 1016: a WAV of exactly 1024 bytes ends in the sector after it; 0xFFFFFFF8 does not wrap.
  const Case cases[] = {{1016, 1, 1024, 2}, {0xFFFFFFF8, 1, 0x100000000, 0x800000}, {0, 0, 0, 0}, {1, 1, 9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_nRest);
    Bytes b;
    b.Text("RIFF").LE32(c.m_nRest).Text("WAVEfmt ").PadTo(1024, 0);
    CAVIScanner scanner;
    DirectRun run;
    ASSERT_EQ(run.Run(scanner, MediumBuilder(40).Place(5, b).Bytes(), 5), c.m_nAnswer);
    if (!c.m_nAnswer) continue;
    EXPECT_EQ(scanner.m_nFileSize, c.m_nSize);
    EXPECT_EQ(scanner.m_nEndSector, 5 + c.m_nEndOffset);
  }
}

constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const std::vector<uint8_t> kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const std::vector<uint8_t> kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const std::vector<uint8_t> kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const std::vector<uint8_t> kPadding = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                       0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
const std::vector<uint8_t> kCodecList = {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                         0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
const std::vector<uint8_t> kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// m_nSize includes the 24 bytes of GUID and size field, so it must be at least 24: Asf subtracts
// 24 to get the body length, and a smaller value would wrap.
struct AsfObject {
  std::vector<uint8_t> m_guid;
  uint64_t m_nSize;
};

// An ASF header: File Properties first (stating `fileSize`), then `objects`, then a Codec List whose
// first entry has type `codecType` (none when 0), then a Data Object; padded to `fileSize` where it fits.
Bytes Asf(uint64_t fileSize, const std::vector<AsfObject>& objects, uint16_t codecType) {
  Bytes b;
  // The zero size is a placeholder at offset 16, filled in once the length of the objects is
  // known. These fields take 16 + 8 + 4 + 2 = 30 bytes.
  b.Raw({kHeaderGuid, kHeaderGuid + 16}).LE64(0).LE32(0).U8(1).U8(2);
  // File Size lands at 30 + 16 + 8 + 16 = 70, the offset that the limits test overwrites.
  b.Raw(kFileProperties).LE64(104).Fill(16, 0x77).LE64(fileSize).PadTo(30 + 104, 0x01);
  for (const auto& o : objects) b.Raw(o.m_guid).LE64(o.m_nSize).Fill(o.m_nSize - 24, 0x02);
  // The list takes 60 bytes: 46 up to the end of the type, then 14 of padding. b.Size() has to be
  // read after the earlier appends of this chain, an order that C++17 guarantees.
  if (codecType) b.Raw(kCodecList).LE64(60).Fill(16, 0).LE32(1).LE16(codecType).PadTo(b.Size() + 14, 0x03);
  uint64_t header = b.Size();
  for (int i = 0; i < 8; ++i) b.m_b[16 + i] = uint8_t(header >> (8 * i));
  b.Raw(kDataObject).LE64(100).Fill(76, 0x04);
  return b.PadTo(fileSize, 0x05);
}

TEST(AsfScanner, ObjectWalkToTheCodecList) {
  struct Case {
    const char* m_pszName;
    Bytes m_file;
    const char* m_pszExtension;  // null: no find
  };
  const std::vector<AsfObject> usual = {{kStreamProperties, 100}, {kHeaderExtension, 46}};
  // A padding object that puts the Codec List at index 500 of its sector: its GUID straddles.
  const uint64_t toCodecList = 500 - (30 + 104);
  // The padding object takes 366 bytes, so the list starts at 134 + 366 = 500. Its GUID covers 500
  // to 515, and its type field at 544 is in the next sector.
  const Case cases[] = {
      {"audio codec first", Asf(3000, usual, 2), "wma"},
      {"video codec first", Asf(3000, usual, 1), "wmv"},
      {"other codec type", Asf(3000, usual, 0xFFFF), "asf"},
      {"codec list after padding, straddling a sector end", Asf(3000, {{kPadding, toCodecList}}, 2), "wma"},
      {"no codec list before the data object", Asf(3000, usual, 0), nullptr},
  };
  for (const auto& c : cases) {
    for (uint64_t start : {9u, 63u}) {
      SCOPED_TRACE(std::string(c.m_pszName) + " at " + std::to_string(start));
      auto f = ExpectCarved(c.m_file, "WMA", start, c.m_pszExtension, 3000);
      if (f) EXPECT_EQ(f->m_nEnd, start + 3000 / 512 - 1);
    }
  }
}

// The end offset is size / 512 - 1, with 0 as the floor: 1024 gives 1 and 300 gives 0. The largest
// size accepted is 104857600 (100 MiB); one byte more is rejected, and so is 0.
TEST(AsfScanner, FileSizeLimitsAndEndSector) {
  struct Case {
    uint64_t m_nFileSize;
    int m_nAnswer;
    uint64_t m_nEndOffset;
  };
  const Case cases[] = {{1000, 1, 0}, {1024, 1, 1}, {300, 1, 0}, {104857600, 1, 204799},
                        {104857601, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_nFileSize);
    Bytes b = Asf(1000, {}, 2);
    for (int i = 0; i < 8; ++i) b.m_b[70 + i] = uint8_t(c.m_nFileSize >> (8 * i));
    CASFScanner scanner;
    DirectRun run;
    ASSERT_EQ(run.Run(scanner, MediumBuilder(40).Place(4, b).Bytes(), 4), c.m_nAnswer);
    if (!c.m_nAnswer) continue;
    EXPECT_EQ(scanner.m_nFileSize, c.m_nFileSize);
    EXPECT_EQ(scanner.m_nEndSector, 4 + c.m_nEndOffset);
  }
}

// Encoders that write a Content Description first move the File Properties Object: its own File Size
// field counts, not the bytes that happen to stand at offset 70.
TEST(AsfScanner, FilePropertiesAfterAnotherObject) {
  const std::vector<uint8_t> contentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  for (uint64_t fileSize : {uint64_t(5000), uint64_t(104857601)}) {
    SCOPED_TRACE(fileSize);
    Bytes b;
    b.Raw({kHeaderGuid, kHeaderGuid + 16}).LE64(400).LE32(0).U8(1).U8(2);
    b.Raw(contentDescription).LE64(52).LE16(0).LE16(0).LE16(0).LE16(0).LE16(0).Fill(18, 0);  // 116 at 70
    // The object starts at 30 + 52 = 82, which puts its File Size field at 82 + 40 = 122.
    b.Raw(kFileProperties).LE64(104).Fill(16, 0x77).LE64(fileSize).PadTo(30 + 52 + 104, 0x01);
    b.Raw(kCodecList).LE64(60).Fill(16, 0).LE32(1).LE16(2).PadTo(400, 0x03);
    b.Raw(kDataObject).LE64(100).Fill(76, 0x04).PadTo(5000, 0x05);
    CASFScanner scanner;
    DirectRun run;
    ASSERT_EQ(run.Run(scanner, MediumBuilder(40).Place(4, b).Bytes(), 4), fileSize == 5000 ? 1 : 0);
    if (fileSize == 5000) EXPECT_EQ(scanner.m_nFileSize, 5000u);
  }
}

TEST(AsfScanner, ObjectSizesOutsideTheHeaderReject) {
  // An object of size 0, one not below the header size, one that would wrap the offset.
  for (uint64_t size : {uint64_t(0), uint64_t(100000), ~uint64_t(0) - 100}) {
    SCOPED_TRACE(size);
    Bytes b = Asf(2000, {{kStreamProperties, 100}}, 2);
    for (int i = 0; i < 8; ++i) b.m_b[30 + 104 + 16 + i] = uint8_t(size >> (8 * i));
    // For size 0 and the wrapping size the header size is raised to the maximum, so that the check
    // against it cannot be the one that rejects. The wrapping case would lead from 134 back to
    // offset 33.
    for (int i = 0; i < 8; ++i) b.m_b[16 + i] = uint8_t((size == 100000 ? 100000 : ~uint64_t(0)) >> (8 * i));
    CASFScanner scanner;
    DirectRun run;
    EXPECT_EQ(run.Run(scanner, MediumBuilder(40).Place(4, b).Bytes(), 4), 0);
  }
}

TEST(AsfScanner, CancelDuringTheWalkRejectsAndMarksStopped) {
  CASFScanner scanner;
  DirectRun run;
  // The cancel request is already set when the run begins, and the file has the same make-up as
  // those accepted above, so the 0 comes from the request.
  EXPECT_EQ(run.Run(scanner, MediumBuilder(40).Place(4, Asf(2000, {}, 2)).Bytes(), 4, kStateCancelRequested), 0);
  EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
}

}  // namespace
}  // namespace kovra::test
