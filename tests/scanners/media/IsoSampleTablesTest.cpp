// Where a movie's sample tables say its samples begin: only the starts on a 512-byte boundary are kept, and
// tables that cannot account for the media data give false.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/Endian.h"
#include "scanners/media/IsoSampleTables.h"

namespace kovra::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Box(const char* type, const Bytes& payload) {
  Bytes b(8);
  StoreBE32(b.data(), uint32_t(8 + payload.size()));
  std::copy(type, type + 4, b.begin() + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Version and flags, then big-endian 32-bit words.
Bytes Full(std::initializer_list<uint32_t> words) {
  Bytes b(4, 0);
  for (uint32_t w : words) {
    b.resize(b.size() + 4);
    StoreBE32(b.data() + b.size() - 4, w);
  }
  return b;
}
// A movie box payload of one track whose sample table holds `tables`.
Bytes Movie(const Bytes& tables, const Bytes& extra = {}) {
  return Cat({Box("mvhd", Bytes(100)), Box("trak", Box("mdia", Box("minf", Box("stbl", tables)))), extra});
}

struct Outcome {
  bool sound;
  std::vector<uint64_t> starts;
};
Outcome Collect(const Bytes& movie, uint64_t extent, SampleStartLimits limits = {}) {
  Outcome o;
  o.sound = CollectAlignedSampleStarts(ByteView(movie.data(), movie.size()), extent, 512, o.starts, limits);
  return o;
}

TEST(IsoSampleTables, KeepsTheSampleStartsOnSectorBoundaries) {
  // Chunks of three samples at 512 and 5000: 512 and 512 + 100 + 412 = 1024 begin sectors.
  const Bytes varying = Cat({Box("stco", Full({2, 512, 5000})), Box("stsc", Full({1, 1, 3, 1})),
                             Box("stsz", Full({0, 4, 100, 412, 600, 1000}))});
  EXPECT_EQ(Collect(Movie(varying), 10000).starts, (std::vector<uint64_t>{512, 1024}));
  // A sample that does not end before the extent (the medium's end) is passed over.
  EXPECT_EQ(Collect(Movie(varying), 1500).starts, (std::vector<uint64_t>{512}));

  // 2000 samples of 3 bytes from 1536 (sound in small frames): the boundaries a whole number of samples in.
  const Bytes constant = Cat({Box("stco", Full({1, 1536})), Box("stsc", Full({1, 1, 2000, 1})), Box("stsz", Full({3, 2000}))});
  EXPECT_EQ(Collect(Movie(constant), 10000).starts, (std::vector<uint64_t>{1536, 3072, 4608, 6144}));

  // 64-bit chunk offsets past 4 GiB.
  const Bytes wide = Cat({Box("co64", Full({1, 1, 0})), Box("stsc", Full({1, 1, 1, 1})), Box("stsz", Full({0, 1, 9000}))});
  EXPECT_EQ(Collect(Movie(wide), uint64_t(8) << 30).starts, (std::vector<uint64_t>{uint64_t(1) << 32}));
}

TEST(IsoSampleTables, TablesThatCannotAccountForTheMediaDataAreRefused) {
  const Bytes stco = Box("stco", Full({1, 512})), stsc = Box("stsc", Full({1, 1, 2, 1}));
  const Bytes stsz = Box("stsz", Full({0, 2, 100, 412}));
  const struct {
    const char* name;
    Bytes movie;
    SampleStartLimits limits;
  } cases[] = {
      {"fragmented movie", Movie(Cat({stco, stsc, stsz}), Box("mvex", Bytes(8))), {}},
      {"compact sizes only", Movie(Cat({stco, stsc, Box("stz2", Full({8, 2, 0}))})), {}},
      {"no sample at all", Movie(Cat({Box("stco", Full({0})), Box("stsc", Full({0})), Box("stsz", Full({0, 0}))})), {}},
      {"size table cut short", Movie(Cat({stco, stsc, Box("stsz", Full({0, 3, 100, 412}))})), {}},
      {"chunk offsets missing", Movie(Cat({stsc, stsz})), {}},
      {"chunk runs not in order", Movie(Cat({stco, Box("stsc", Full({2, 2, 1, 1, 1, 1, 1})), stsz})), {}},
      {"too many starts kept", Movie(Cat({stco, stsc, Box("stsz", Full({0, 2, 512, 512}))})), {1 << 24, 1}},
      {"too many steps", Movie(Cat({stco, stsc, stsz})), {2, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Collect(c.movie, 100000, c.limits).sound);
  }
  EXPECT_TRUE(Collect(Movie(Cat({stco, stsc, stsz})), 100000).sound) << "the same tables whole";
}

}  // namespace
}  // namespace kovra::test
