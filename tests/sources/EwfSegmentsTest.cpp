// The section chain of Expert Witness segment files, built here byte by byte: whole, last or not, cut
// short, with a damaged descriptor, and the names of following segments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/bytes/Endian.h"
#include "sources/EwfSegments.h"

namespace {

using kovra::sources::EwfSegmentShape;
using kovra::sources::NextEwfSegmentName;
using kovra::sources::WalkEwfSegment;

// A segment file: the header, then sections of `dataBytes` each, chained, ending with `last`.
std::vector<uint8_t> Segment(uint16_t number, int sections, uint64_t dataBytes, const char* last) {
  // The header takes 13 bytes, with the segment number at offset 9. Each section is a descriptor
  // of 76 bytes followed by its data, so with 1000 bytes of data the sections start at 13, 1089
  // and 2165.
  std::vector<uint8_t> file = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01, 0, 0, 0, 0};
  kovra::StoreLE16(file.data() + 9, number);
  // Writes the type at 0, the offset of the next section at 16, the section's size with its
  // descriptor at 24 and the checksum at 72. The closing section points to itself.
  auto descriptor = [&file](const char* type, uint64_t size, bool end) {
    const size_t at = file.size();
    file.resize(at + 76);
    std::memcpy(file.data() + at, type, std::strlen(type));
    kovra::StoreLE64(file.data() + at + 16, end ? at : at + 76 + size);
    kovra::StoreLE64(file.data() + at + 24, end ? 0 : 76 + size);
    // Covers the 72 bytes before it, so it has to be computed after they are all filled in.
    kovra::StoreLE32(file.data() + at + 72, uint32_t(adler32(1, file.data() + at, 72)));
    file.resize(file.size() + size, 0x5A);
  };
  for (int i = 0; i < sections; ++i) descriptor(i == 0 ? "volume" : "sectors", dataBytes, false);
  descriptor(last, 0, true);
  return file;
}

// The size is passed apart from the bytes, so a test can claim a shorter or longer file without
// changing the buffer. Reads past the buffer's end return fewer bytes, or none.
EwfSegmentShape Walk(const std::vector<uint8_t>& file, uint64_t size) {
  return WalkEwfSegment(
      [&file](uint64_t offset, uint8_t* out, size_t count) -> size_t {
        if (offset >= file.size()) return 0;
        const size_t n = std::min<size_t>(count, file.size() - size_t(offset));
        std::memcpy(out, file.data() + offset, n);
        return n;
      },
      size);
}

TEST(EwfSegments, WholeChainsEndWithDoneOrNext) {
  const auto last = Walk(Segment(3, 3, 1000, "done"), Segment(3, 3, 1000, "done").size());
  EXPECT_EQ(last.m_strProblem, "");
  EXPECT_TRUE(last.m_bLast);
  EXPECT_EQ(last.m_nNumber, 3);
  const auto more = Segment(1, 2, 500, "next");
  const auto notLast = Walk(more, more.size());
  EXPECT_EQ(notLast.m_strProblem, "");
  EXPECT_FALSE(notLast.m_bLast);
  // Bytes after the chain's end do not matter.
  EXPECT_EQ(Walk(more, more.size() + 4096).m_strProblem, "");
}

TEST(EwfSegments, CutOrDamagedChainsSayWhere) {
  const auto whole = Segment(1, 3, 1000, "next");  // sections at 13, 1089, 2165; "next" at 3241
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint64_t size;
    const char* problem;
  };
  auto damaged = [&whole](size_t at, uint8_t x) {
    auto f = whole;
    f[at] ^= x;
    return f;
  };
  auto pointingBack = whole;
  kovra::StoreLE64(pointingBack.data() + 1089 + 16, 13);
  // The checksum is made to match again, so that the backward link itself is what gets reported.
  kovra::StoreLE32(pointingBack.data() + 1089 + 72, uint32_t(adler32(1, pointingBack.data() + 1089, 72)));
  // The message names the offset the chain needs next, not the cut: the section at 1089 runs to
  // 2165, so a file of 2000 bytes is missing 2165. At 3300 the last descriptor has begun but would
  // end at 3317.
  const Case cases[] = {
      {"header only in part", whole, 10, "is cut short (10 bytes; its sections go on at byte 13)"},
      {"cut inside section data", whole, 2000, "is cut short (2000 bytes; its sections go on at byte 2165)"},
      {"cut inside the last descriptor", whole, 3300, "is cut short (3300 bytes; its sections go on at byte 3241)"},
      {"descriptor byte changed", damaged(1089 + 20, 1), whole.size(),
       "is damaged (the section at byte 1089 fails its checksum)"},
      {"chain leads back", pointingBack, whole.size(), "is damaged (the section at byte 1089 leads back to byte 13)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.file, c.size).m_strProblem, c.problem) << c.what;
}

TEST(EwfSegments, NextSegmentNamesCountOnAsImagingToolsNameThem) {
  // After 99 the last two places count in letters, and after ZZ the first letter moves on; ZZZ has
  // no successor. Case is kept. An empty result also answers names without a fitting
  // three-character extension, such as one whose only dot is in a folder name.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/vol.E01", "/a/vol.E02"}, {"/a/vol.E09", "/a/vol.E10"}, {"/a/vol.E99", "/a/vol.EAA"},
      {"/a/vol.EAZ", "/a/vol.EBA"}, {"/a/vol.EZZ", "/a/vol.FAA"}, {"/a/vol.ZZZ", ""},
      {"/a/vol.e41", "/a/vol.e42"}, {"/a/vol.e99", "/a/vol.eaa"}, {"/a/card.s01", "/a/card.s02"},
      {"/a/vol.1AB", ""},           {"/a.E01/vol", ""},           {"/a/vol.E1", ""},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(NextEwfSegmentName(name), next) << name;
}

}  // namespace
