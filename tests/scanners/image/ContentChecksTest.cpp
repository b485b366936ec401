// The content checks on real files: whole ones are good; cut in half, with a byte of their compressed
// data changed, or with an archive entry damaged, they are damaged. And the JPEG decoder says where a
// photo breaks off.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/FindBytes.h"
#include "scanners/ContentChecks.h"
#include "scanners/image/JpegDataCheck.h"
#include "tests/support/Corpus.h"

namespace kovra {
namespace {

ECondition Check(const std::string& extension, const std::vector<uint8_t>& data) {
  CMemoryBytes bytes(data.data(), data.size());
  ScanState state;
  return ScannerContentCheck(std::u16string(extension.begin(), extension.end()), bytes, state);
}

// A byte in the middle of a JPEG's entropy-coded data made 0xFF, so that a marker stands where data must.
size_t MarkerIntoJpegData(std::vector<uint8_t>& d) {
  for (size_t k = d.size() * 3 / 4; k + 2 < d.size(); ++k)
    if (d[k - 1] != 0xFF && d[k] != 0xFF && d[k + 1] != 0x00 && d[k + 1] != 0xFF && (d[k + 1] < 0xD0 || d[k + 1] > 0xD9)) {
      d[k] = 0xFF;
      return k;
    }
  return 0;
}

// The offset of `what` in `d` at or after `from` (npos when absent).
size_t Find(const std::vector<uint8_t>& d, const std::string& what, size_t from = 0) {
  auto it = std::search(d.begin() + std::min(from, d.size()), d.end(), what.begin(), what.end());
  return it == d.end() ? std::string::npos : size_t(it - d.begin());
}

// A byte in the middle of the first ZIP entry's data changed.
void ChangeFirstEntry(std::vector<uint8_t>& d) {
  const size_t data = 30 + size_t(d[26] | d[27] << 8) + size_t(d[28] | d[29] << 8);
  const size_t packed = size_t(d[18] | d[19] << 8 | d[20] << 16);
  d[data + packed / 2] ^= 0x01;
}

// The first object offset in a PDF's cross-reference table moved by five bytes.
void ChangeFirstXrefEntry(std::vector<uint8_t>& d) {
  const size_t entry = Find(d, " 00000 n", Find(d, "xref"));
  char& digit = reinterpret_cast<char&>(d[entry - 1]);
  digit = char('0' + (digit - '0' + 5) % 10);
}

struct CorpusCase {
  const char* m_pszFile;    // below the corpus folder
  const char* m_pszExtension;
  // Damages the file's compressed data (or an archive entry, or a table) with one changed byte; null when
  // the table does not try that for the file.
  std::function<void(std::vector<uint8_t>&)> m_fnChangeByte;
};

const CorpusCase kCases[] = {
    {"jpg/canon-powershot-sx60hs.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    {"jpg/exiforg-canon-ixus.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    {"jpg/exiforg-fujifilm-dx10.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    {"jpg/exiforg-kodak-dc240.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    {"jpg/exiforg-nikon-e950.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    {"jpg/jolla-phone.jpg", "jpg", [](auto& d) { MarkerIntoJpegData(d); }},
    // A byte of the first image data chunk: its CRC no longer holds.
    {"png/imagemagick-exif.png", "png", [](auto& d) { d[Find(d, "IDAT") + 100] ^= 0x01; }},
    {"png/interlaced-rgba.png", "png", [](auto& d) { d[Find(d, "IDAT") + 100] ^= 0x01; }},
    {"png/photoshop-cc2019-itxt.png", "png", [](auto& d) { d[Find(d, "IDAT") + 100] ^= 0x01; }},
    {"gif/animated-89a-chi.gif", "gif", nullptr},
    {"gif/gif87a-test-colors.gif", "gif", nullptr},
    {"gif/photoshop-cs6.gif", "gif", nullptr},
    // An entry damaged: a byte of the first entry's data changed.
    {"docx/word2007-various-pictures.docx", "docx", ChangeFirstEntry},
    {"xlsx/excel2010.xlsx", "xlsx", ChangeFirstEntry},
    {"zip/windows-xps-mxdc.zip", "zip", ChangeFirstEntry},
    // A cross-reference entry pointing one byte off its object.
    {"pdf/libreoffice64-xreftable.pdf", "pdf", ChangeFirstXrefEntry},
    {"pdf/microsoft-print-to-pdf.pdf", "pdf", ChangeFirstXrefEntry},
    {"pdf/google-docs-skia.pdf", "pdf", nullptr},
    {"pdf/pdftex-xrefstream.pdf", "pdf", nullptr},
    {"mp4/h264-aac-isom.mp4", "mp4", nullptr},
    {"mov/mjpeg-mdat-first.mov", "mov", nullptr},
    {"tif/imagemagick-bali.tif", "tif", nullptr},
    {"tif/kofax-oldjpeg.tif", "tif", nullptr},
    {"dng/adobe-dngconverter-nikon-z9.dng", "dng", nullptr},
};

TEST(ContentChecks, RealFilesAreGoodWholeAndDamagedCutOrChanged) {
  KOVRA_REQUIRE_CORPUS(corpus);
  for (const CorpusCase& c : kCases) {
    SCOPED_TRACE(c.m_pszFile);
    const std::vector<uint8_t> whole = test::ReadWholeFile(corpus / c.m_pszFile);
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_EQ(Check(c.m_pszExtension, whole), ECondition::Good);
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));
    EXPECT_EQ(Check(c.m_pszExtension, half), ECondition::Damaged);
    if (c.m_fnChangeByte) {
      std::vector<uint8_t> changed = whole;
      c.m_fnChangeByte(changed);
      ASSERT_NE(changed, whole);
      EXPECT_EQ(Check(c.m_pszExtension, changed), ECondition::Damaged);
    }
  }
}

TEST(ContentChecks, FormatsWithoutACheckAndForeignBytesAreUnchecked) {
  const std::vector<uint8_t> bytes(4096, 0x41);
  EXPECT_EQ(Check("wav", bytes), ECondition::Unchecked);
  EXPECT_EQ(Check("crw", bytes), ECondition::Unchecked);  // CIFF, not TIFF-structured
  EXPECT_EQ(Check("nosuch", bytes), ECondition::Unchecked);
  EXPECT_EQ(Check("jpg", bytes), ECondition::Damaged);    // no start-of-image marker
}

TEST(JpegDataCheck, TellsWhereAPhotoBreaksOff) {
  KOVRA_REQUIRE_CORPUS(corpus);
  for (const char* name : {"jpg/exiforg-kodak-dc240.jpg", "jpg/jolla-phone.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> d = test::ReadWholeFile(corpus / name);
    CMemoryBytes whole(d.data(), d.size());
    const JpegCheckResult good = CheckJpegData(whole);
    EXPECT_EQ(good.m_nVerdict, EJpegVerdict::Good);
    EXPECT_EQ(good.m_nEnd, d.size());

    // Cut: the data ends where the cut is.
    CMemoryBytes cut(d.data(), d.size() / 2);
    const JpegCheckResult atCut = CheckJpegData(cut);
    EXPECT_EQ(atCut.m_nVerdict, EJpegVerdict::Damaged);
    EXPECT_EQ(atCut.m_nFailOffset, d.size() / 2);

    // Another file's bytes from an offset on: decoding goes wrong within a little of it.
    std::vector<uint8_t> mixed = d;
    const size_t join = d.size() / 2;
    for (size_t k = join; k < mixed.size(); ++k) mixed[k] = uint8_t(k * 2654435761u >> 13);
    CMemoryBytes joined(mixed.data(), mixed.size());
    const JpegCheckResult atJoin = CheckJpegData(joined);
    EXPECT_EQ(atJoin.m_nVerdict, EJpegVerdict::Damaged);
    EXPECT_GE(atJoin.m_nFailOffset, join - 16);
    EXPECT_LT(atJoin.m_nFailOffset, join + 4096);

    // A marker put into the data: found at its place.
    const size_t at = MarkerIntoJpegData(d);
    CMemoryBytes marked(d.data(), d.size());
    const JpegCheckResult atMarker = CheckJpegData(marked);
    EXPECT_EQ(atMarker.m_nVerdict, EJpegVerdict::Damaged);
    EXPECT_LE(atMarker.m_nFailOffset, at);
    EXPECT_GE(atMarker.m_nFailOffset + 16, at);
  }
}

}  // namespace
}  // namespace kovra
