// Real WebP, JPEG XL, Photoshop, Matroska/WebM, transport stream, FLAC, AAC, Opus, 7z, e-book and
// OpenDocument samples placed on a made card with every format ticked: each comes back whole and named by
// its content; half of each, followed by another file, is cut and does not hide it.
#include <gtest/gtest.h>

#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

struct Sample {
  const char* m_pszPath;       // below the modern corpus folder
  const char* m_pszExtension;  // the name its content gives it
  bool m_bWholeInCorpus = true;  // false: the sample itself was cut short, so its last frame is not whole
};

const Sample kSamples[] = {
    {"webp/animated-42-frames.webp", "webp"},
    {"webp/lossless-vp8l.webp", "webp"},
    {"webp/lossy-alpha-vp8x.webp", "webp"},
    {"webp/lossy-vp8.webp", "webp"},
    {"jxl/conformance-grayscale-jpeg.jxl", "jxl"},
    {"jxl/container-jbrd-fixture.jxl", "jxl"},
    {"psd/exiv2-photoshop.psd", "psd"},
    {"psd/fixture.psd", "psd"},
    {"mkv/fixture.mkv", "mkv"},
    {"webm/fixture.webm", "webm"},
    {"webm/generated-vp9-opus.webm", "webm"},
    {"mts/exiftool-m2ts.mts", "m2ts"},
    {"m2ts/generated-h264-ac3-bdav.m2ts", "m2ts"},
    {"flac/fixture.flac", "flac"},
    {"aac/adts-id3v2.aac", "aac"},
    {"aac/adts-mpeg2.aac", "aac", false},
    {"opus/fixture.opus", "opus"},
    {"7z/fixture.7z", "7z"},
    {"epub/fixture.epub", "epub"},
    {"odt/fixture.odt", "odt"},
    {"ods/fixture.ods", "ods"},
};

uint64_t Sectors(uint64_t bytes) { return (bytes + 511) / 512; }

TEST(NewFormatsCorpus, EverySampleComesBackWholeAndNamedByContent) {
  KOVRA_REQUIRE_MODERN_CORPUS(dir);
  // All samples on one card, each at a sector start after a few random sectors; the first across a chunk
  // boundary.
  MediumBuilder card(1);
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> placed;
  uint64_t at = 61;
  for (const Sample& s : kSamples) {
    auto bytes = ReadWholeFile(dir / s.m_pszPath);
    ASSERT_FALSE(bytes.empty()) << s.m_pszPath;
    card.Place(at, bytes);
    placed.emplace_back(at, std::move(bytes));
    at += Sectors(placed.back().second.size()) + 3;
  }
  card.Place(at + 8, std::vector<uint8_t>(512, 0x5A));
  const auto result = Carve(card.Bytes(), {"all"});
  for (size_t k = 0; k < placed.size(); ++k) {
    const Sample& s = kSamples[k];
    SCOPED_TRACE(s.m_pszPath);
    const Find* f = result.At(placed[k].first);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strExtension, s.m_pszExtension);
    if (s.m_bWholeInCorpus) EXPECT_EQ(f->m_nSize, placed[k].second.size());
    else EXPECT_GE(f->m_nSize, placed[k].second.size());
  }
}

TEST(NewFormatsCorpus, HalfASampleFollowedByAnotherFileIsCutAndDoesNotHideIt) {
  KOVRA_REQUIRE_MODERN_CORPUS(dir);
  const auto next = ReadWholeFile(dir / "7z/fixture.7z");
  ASSERT_FALSE(next.empty());
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.m_pszPath);
    auto bytes = ReadWholeFile(dir / s.m_pszPath);
    bytes.resize(bytes.size() / 2);
    const uint64_t start = 5, after = start + Sectors(bytes.size());
    const auto result = Carve(MediumBuilder(after + 40).Place(start, bytes).Place(after, next).Bytes(), {"all"});
    if (const Find* f = result.At(start)) EXPECT_LE(f->m_nSize, (after - start) * 512);
    const Find* n = result.At(after);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_strExtension, "7z");
    EXPECT_EQ(n->m_nSize, next.size());
  }
}

}  // namespace
}  // namespace kovra::test
