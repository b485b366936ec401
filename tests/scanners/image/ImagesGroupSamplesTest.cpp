// Real files from the sample corpus, carved from a medium of random data with the catalogue labels of the
// Images group. Each sample is placed at two positions: sector 129 (one sector into a chunk) and sector
// 382 (two sectors before a chunk boundary, so the file runs across it); the finds must move with it.
#include <gtest/gtest.h>

#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

struct Sample {
  const char* m_pszPath;   // below the corpus folder
  const char* m_pszLabel;  // the catalogue row ticked
  const char* m_pszKind;   // the group the find is filed under ("" when no find is expected)
  uint64_t m_nSize;        // the measured size in bytes
};

// Sizes as the scanners' rules give them. Notes on samples whose size is not simply the file's length:
// - TIFF-structured files end at the furthest byte they refer to (complete samples: their whole length);
//   trimmed RAW samples keep their headers and IFDs but not their image data, so their image data starts
//   in the bytes placed after them and may run past the medium's end, where they are cut off (the size
//   recorded is what the medium holds);
// - "dng/trimmed-first100000-leica-m10.dng": the raw strips of its first IFD, not its small preview;
// - "rw2/trimmed-panasonic-lx3.rw2" states StripOffsets 0xFFFFFFFF (ignored: beyond the medium); its raw
//   data offset and strip byte count give its length;
// - no find: an animated GIF without a global colour table, a CRW (no TIFF header), and an X3F 2.3 whose
//   first section begins at 264, not 232.
const Sample kSamples[] = {
    {"png/icc-profile-rgba.png", "PNG", "PNG", 5788},
    {"png/imagemagick-exif.png", "PNG", "PNG", 179399},
    {"png/imageready-test-card.png", "PNG", "PNG", 30776},
    {"png/interlaced-rgba.png", "PNG", "PNG", 28353},
    {"png/photoshop-cc2019-itxt.png", "PNG", "PNG", 68442},
    {"gif/animated-89a-chi.gif", "GIF", "gif", 85539},
    {"gif/animated-89a-iss634.gif", "GIF", "gif", 277517},  // no global colour table
    {"gif/gif87a-test-colors.gif", "GIF", "gif", 17855},
    {"gif/photoshop-cs6.gif", "GIF", "gif", 21057},
    {"bmp/bmpsuite-pal4rle.bmp", "BMP", "bmp", 3836},
    {"bmp/bmpsuite-pal8os2.bmp", "BMP", "bmp", 8986},
    {"bmp/bmpsuite-pal8v5.bmp", "BMP", "bmp", 9338},
    {"bmp/bmpsuite-rgb16-565.bmp", "BMP", "bmp", 16450},
    {"bmp/bmpsuite-rgb24.bmp", "BMP", "bmp", 24630},
    {"bmp/photoshop-rgb24.bmp", "BMP", "bmp", 79856},
    {"tif/imagemagick-bali.tif", "TIF", "tiff", 179378},
    {"tif/imagemagick-fax-g4.tif", "TIF", "tiff", 224492},
    {"tif/kofax-oldjpeg.tif", "TIF", "tiff", 213760},
    {"tif/photoshop-cs6-bigendian.tif", "TIF", "tiff", 107264},
    {"tif/photoshop-cs6-littleendian.tif", "TIF", "tiff", 103676},
    {"tiff/ghostscript-g4-multipage.tiff", "TIFF", "tiff", 3275},
    {"tiff/imagemagick-smile-lzw.tiff", "TIFF", "tiff", 197924},
    {"tiff/macosx-dudley.tiff", "TIFF", "tiff", 91504},
    {"cr2/trimmed-canon-eos350d.cr2", "CR2", "cr2", 8706},
    {"nef/trimmed-nikon-d70.nef", "NEF", "NEF", 6188},
    {"arw/trimmed-first100000-sony-zv-e10.arw", "ARW", "arw", 362496},
    {"arw/trimmed-sony-a7iii.arw", "ARW", "arw", 270848},
    {"dng/adobe-dngconverter-nikon-z9.dng", "DNG", "DNG", 227824},  // a DNG whatever its Make says
    {"dng/trimmed-canon-eos350d-converted.dng", "DNG", "DNG", 13662},
    {"dng/trimmed-first100000-leica-m10.dng", "DNG", "DNG", 362496},
    {"iiq/trimmed-leaf-credo40.iiq", "IIQ", "iiq", 3364},
    {"crw/trimmed-canon-eos300d.crw", "CRW", "", 0},
    {"rw2/trimmed-panasonic-lx3.rw2", "RW2", "rw2", 274944},
    {"mrw/trimmed-minolta-dimage-a2.mrw", "MRW", "mrw", 265216},
    {"raf/trimmed-fujifilm-s5pro.raf", "RAF", "raf", 38452},
    {"x3f/trimmed-sigma-dp2.x3f", "X3F", "", 0},
    {"x3f/trimmed-sigma-sd10.x3f", "X3F", "X3F", 1464},
};

// The sample followed by 256 KiB of fixed random bytes, so that offsets pointing past the sample read the
// same bytes at both positions; the medium ends there.
std::vector<uint8_t> WithTail(std::vector<uint8_t> file) {
  uint32_t x = 88172645u;
  for (size_t i = 0; i < 256 * 1024; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    file.push_back(uint8_t(x));
  }
  return file;
}

CarveResult CarveAt(const std::vector<uint8_t>& file, uint64_t at, const std::string& label) {
  return Carve(MediumBuilder(at, 7).Place(at, file).Bytes(), {label});
}

TEST(ImagesGroupSamples, EachIsFoundAtItsStartWithItsKindAndSize) {
  KOVRA_REQUIRE_CORPUS(corpus);
  for (const auto& s : kSamples) {
    SCOPED_TRACE(s.m_pszPath);
    const auto path = corpus / s.m_pszPath;
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "sample missing from the corpus";
      continue;
    }
    const auto file = WithTail(ReadWholeFile(path));
    for (const uint64_t at : {uint64_t(129), uint64_t(382)}) {
      SCOPED_TRACE(at);
      const auto r = CarveAt(file, at, s.m_pszLabel);
      const Find* f = r.At(at);
      if (s.m_pszKind[0] == 0) {
        EXPECT_EQ(f, nullptr);
        continue;
      }
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->m_strExtension, s.m_pszKind);
      EXPECT_EQ(f->m_nSize, s.m_nSize);
      // The end sector moves with the start; its distance is the scanner's own rule.
      const auto firstCarve = CarveAt(file, 129, s.m_pszLabel);
      const Find* first = firstCarve.At(129);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(f->m_nEnd - f->m_nStart, first->m_nEnd - first->m_nStart);
    }
  }
}

// A row's label only chooses the scanner class: every TIFF row finds every version-42 file, each filed
// under its own kind, and every ORF row the Panasonic file.
TEST(ImagesGroupSamples, EveryRowOfATiffClassFindsTheFamily) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto nef = WithTail(ReadWholeFile(corpus / "nef/trimmed-nikon-d70.nef"));
  for (const char* label : {"TIF", "TIFF", "DNG", "PEF", "NEF", "ARW", "3FR", "CR2", "CRW", "SR2", "MEF", "RICOH", "IIQ"}) {
    const auto r = CarveAt(nef, 129, label);
    ASSERT_NE(r.At(129), nullptr) << label;
    EXPECT_EQ(r.At(129)->m_strExtension, "NEF") << label;
  }
  const auto rw2 = WithTail(ReadWholeFile(corpus / "rw2/trimmed-panasonic-lx3.rw2"));
  for (const char* label : {"ORF", "RAW", "RW2"}) {
    const auto r = CarveAt(rw2, 129, label);
    ASSERT_NE(r.At(129), nullptr) << label;
    EXPECT_EQ(r.At(129)->m_strExtension, "rw2") << label;
  }
}

}  // namespace
}  // namespace kovra::test
