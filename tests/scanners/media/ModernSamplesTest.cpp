// Files that phones and cameras write today, from ../shared/corpus-modern: each placed alone on a made
// card comes back whole and named by its content; the first half of each, followed by another file as when
// a newer file was written over its rest, is cut where that file begins and does not hide it.
#include <gtest/gtest.h>

#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

struct Sample {
  const char* m_pszPath;       // below the modern corpus
  const char* m_pszLabel;      // the catalogue row ticked
  const char* m_pszExtension;  // the name its content gives it
};

const Sample kSamples[] = {
    {"3gp/fixture.3gp", "3GP", "3gp"},
    {"avif/example.avif", "AVIF", "avif"},
    {"avif/file-type-sequence.avif", "AVIF", "avif"},
    {"avif/link-u-plum-444-alpha.avif", "AVIF", "avif"},
    {"avif/link-u-star-8bpc.avifs", "AVIF", "avif"},
    {"cr3/canonraw-exiftool.cr3", "CR3", "cr3"},
    {"heic/example-mif1.heic", "HEIC", "heic"},  // mif1 with heic among its brands
    {"heic/heic-major-fixture.heic", "HEIC", "heic"},
    {"heic/iphone-style-heic-mif1-miaf.heic", "HEIC", "heic"},
    {"heic/nokia-C025-mif1.heic", "HEIF", "heic"},
    {"heic/nokia-C041-msf1-sequence.heic", "HEIC", "heic"},
    {"heic/nokia-C045-heix.heic", "HEIC", "heic"},
    {"heic/nokia-MIAF002.heic", "HEIC", "heic"},
    {"heic/nokia-multilayer001-heis.heic", "HEIC", "heic"},
    {"jpg-motion/generated-mvimg-microvideo.jpg", "JPG", "jpeg"},  // the movie after the photo is kept
    {"m4a/audiobook-m4b.m4a", "M4A", "m4a"},
    {"m4a/fixture.m4a", "M4A", "m4a"},
    {"mov/generated-hevc-hvc1.mov", "MOV", "mov"},
    {"mov/mjpeg-fixture.mov", "MOV", "mov"},  // no "ftyp" box: "mdat" first
    {"mp4/imovie-fixture.mp4", "MP4", "mp4"},
    {"mp4/small-video-isom.mp4", "MOV", "mp4"},  // an isom file is mp4 with the MOV row too
};

TEST(ModernSamples, EachComesBackWholeAndNamedByContent) {
  KOVRA_REQUIRE_MODERN_CORPUS(dir);
  for (const Sample& s : kSamples) {
    const std::vector<uint8_t> file = ReadWholeFile(dir / s.m_pszPath);
    ASSERT_FALSE(file.empty()) << s.m_pszPath;
    const uint64_t sectors = (file.size() + 511) / 512 + 64;
    // 62: the header sits two sectors before a chunk boundary; there every row is ticked, so that nothing
    // the file holds (a raw file's TIFF records, a photo's movie) reads as a file of its own.
    for (uint64_t start : {16u, 62u}) {
      const std::string label = start == 16 ? s.m_pszLabel : "all";
      SCOPED_TRACE(std::string(s.m_pszPath) + " with " + label + " at sector " + std::to_string(start));
      auto r = Carve(MediumBuilder(sectors + start, uint32_t(start)).Place(start, file).Bytes(), {label});
      const Find* f = r.At(start);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->m_strExtension, s.m_pszExtension);
      EXPECT_EQ(f->m_nSize, file.size());
    }
  }
}

TEST(ModernSamples, AHalfFollowedByANewerFileIsCutThereAndDoesNotHideIt) {
  KOVRA_REQUIRE_MODERN_CORPUS(dir);
  const std::vector<uint8_t> newer = ReadWholeFile(dir / "avif/link-u-plum-444-alpha.avif");
  ASSERT_FALSE(newer.empty());
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.m_pszPath);
    std::vector<uint8_t> half = ReadWholeFile(dir / s.m_pszPath);
    half.resize(half.size() / 2);
    const uint64_t start = 20, next = start + (half.size() + 511) / 512;
    const uint64_t sectors = (std::max<uint64_t>(half.size() * 2, newer.size()) + 511) / 512 + next + 64;
    auto r = Carve(MediumBuilder(sectors, 7).Place(start, half).Place(next, newer).Bytes(), {"all"});
    const Find* cut = r.At(start);
    if (cut) EXPECT_LE(start * 512 + cut->m_nSize, next * 512);
    const Find* found = r.At(next);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_nSize, newer.size());
  }
}

}  // namespace
}  // namespace kovra::test
