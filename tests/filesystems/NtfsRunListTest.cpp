// Mapping pairs: lengths, signed offsets, sparse runs, and run lists that must not be followed.
#include <gtest/gtest.h>

#include "filesystems/ntfs/NtfsRunList.h"

namespace kovra {
namespace {

// A refused list can still hand over runs, so the flag and the runs are kept apart and checked
// separately.
struct Decoded {
  bool ok;
  std::vector<DataRun> runs;
};

Decoded Decode(std::vector<uint8_t> pairs, uint64_t volumeClusters = 100000, uint64_t maxClusters = 1000000) {
  Decoded d;
  d.ok = DecodeRunList(ByteView(pairs.data(), pairs.size()), 0, volumeClusters, maxClusters, d.runs);
  return d;
}

TEST(NtfsRunList, DecodesLengthsAndSignedSteps) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pairs;
    std::vector<DataRun> runs;
  };
  // A header byte gives the size of the length field in its low four bits and of the offset field
  // in its high four: 0x21 reads one length byte, 0x10, and two offset bytes, 0x0100, so 16
  // clusters at 256. Offsets add to the last allocated run's start and are signed by the field's
  // own top bit, which is why +128 needs a second byte after 0x80.
  const Case cases[] = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, {{256, 16}}},
      {"a step one cluster back (0xFF)", {0x11, 0x04, 0x10, 0x11, 0x02, 0xFF, 0x00}, {{16, 4}, {15, 2}}},
      {"a step two clusters back (0xFE)", {0x11, 0x04, 0x10, 0x11, 0x02, 0xFE, 0x00}, {{16, 4}, {14, 2}}},
      {"a sparse run leaves the position", {0x11, 0x04, 0x10, 0x01, 0x08, 0x11, 0x02, 0x03, 0x00},
       {{16, 4}, {-1, 8}, {19, 2}}},
      {"a step with the top bit in a wider field", {0x11, 0x01, 0x7F, 0x21, 0x01, 0x80, 0x00, 0x00}, {{127, 1}, {127 + 128, 1}}},
      {"eight-byte offset field", {0x81, 0x01, 5, 0, 0, 0, 0, 0, 0, 0, 0x00}, {{5, 1}}},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.pairs);
    EXPECT_TRUE(d.ok) << c.name;
    // The loop below indexes d.runs by the expected count, so a mismatch has to end the test here.
    ASSERT_EQ(d.runs.size(), c.runs.size()) << c.name;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(d.runs[i].m_nLcn, c.runs[i].m_nLcn) << c.name << " run " << i;
      EXPECT_EQ(d.runs[i].m_nLength, c.runs[i].m_nLength) << c.name << " run " << i;
    }
  }
}

TEST(NtfsRunList, RunListsThatMustNotBeFollowedStopWhereTheyGoWrong) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pairs;
    size_t runsKept;
  };
  // Runs decoded before the bad one are kept. In the last case the second run would cover clusters
  // 32 to 158, inside the volume of 420, but 4 + 127 = 131 exceeds the 100 allowed.
  const Case cases[] = {
      {"a run past the volume", {0x11, 0x04, 0x10, 0x21, 0x10, 0x00, 0x20, 0x00}, 1},
      {"a run that ends past the volume", {0x21, 0x20, 0x90, 0x01, 0x00}, 0},  // 400 + 32 > 420
      {"a step before cluster 0", {0x11, 0x04, 0x10, 0x11, 0x01, 0xE0, 0x00}, 1},
      {"length 0", {0x11, 0x00, 0x10, 0x00}, 0},
      {"negative length", {0x11, 0x80, 0x10, 0x00}, 0},
      {"field sizes above 8", {0x19, 0x01, 0x00}, 0},
      {"no terminator before the end of the attribute", {0x11, 0x04, 0x10}, 1},
      {"a field cut by the end of the attribute", {0x11, 0x04, 0x10, 0x31, 0x01, 0x00}, 1},
      {"more clusters than the attribute spans", {0x11, 0x04, 0x10, 0x11, 0x7F, 0x10, 0x00}, 1},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.pairs, /*volumeClusters=*/420, /*maxClusters=*/100);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_EQ(d.runs.size(), c.runsKept) << c.name;
  }
}

TEST(NtfsRunList, FindRunMapsVirtualClusters) {
  // These cover virtual clusters 0-3, 4-5 and 6-8, the sparse run included: 5 is the second
  // cluster of run 1, and 9 is the first past the end.
  const std::vector<DataRun> runs = {{100, 4}, {-1, 2}, {7, 3}};
  RunPosition where;
  ASSERT_TRUE(FindRun(runs, 5, where));
  EXPECT_EQ(where.m_nIndex, 1u);
  EXPECT_EQ(where.m_nOffset, 1u);
  ASSERT_TRUE(FindRun(runs, 8, where));
  EXPECT_EQ(where.m_nIndex, 2u);
  EXPECT_EQ(where.m_nOffset, 2u);
  EXPECT_FALSE(FindRun(runs, 9, where));
  EXPECT_EQ(RunListClusters(runs), 9u);
}

}  // namespace
}  // namespace kovra
