// Copying a file's data: sparse and unknown runs, the initialized size, compression units (stored,
// compressed, empty), failed reads and cancellation. Clusters of 512 bytes come from memory.
#include <gtest/gtest.h>

#include <map>

#include "filesystems/ntfs/NtfsStream.h"

namespace kovra {
namespace {

constexpr uint32_t kBpc = 512;

class MemoryClusters : public IClusterReader {
 public:
  std::map<uint64_t, std::vector<uint8_t>> m_clusters;
  uint64_t m_nFailAt = UINT64_MAX;
  bool ReadClusters(uint64_t lcn, uint64_t count, uint8_t* out) override {
    bool ok = true;
    for (uint64_t i = 0; i < count; ++i) {
      auto it = m_clusters.find(lcn + i);
      if (lcn + i == m_nFailAt) ok = false;
      if (it != m_clusters.end() && lcn + i != m_nFailAt) std::copy(it->second.begin(), it->second.end(), out + i * kBpc);
      else std::fill(out + i * kBpc, out + (i + 1) * kBpc, 0);
    }
    return ok;
  }
  void Fill(uint64_t lcn, uint8_t value) { m_clusters[lcn] = std::vector<uint8_t>(kBpc, value); }
};

struct Copy {
  int result;
  std::vector<uint8_t> bytes;
};

Copy CopyOut(const NtfsStream& s, uint64_t size, MemoryClusters& clusters, ScanState* state = nullptr) {
  Copy c;
  c.result = CopyNtfsStream(s, kBpc, size, clusters,
                            [&c](const uint8_t* d, size_t n) {
                              c.bytes.insert(c.bytes.end(), d, d + n);
                              return true;
                            },
                            state);
  return c;
}

NtfsStream Plain(std::vector<DataRun> runs, uint64_t size) {
  NtfsStream s;
  s.m_runs = std::move(runs);
  s.m_nDataSize = s.m_nInitializedSize = size;
  return s;
}

TEST(NtfsStream, SparseRunsAreZerosInTheirPlace) {
  MemoryClusters clusters;
  clusters.Fill(10, 'A');
  clusters.Fill(20, 'B');
  const Copy c = CopyOut(Plain({{10, 1}, {-1, 2}, {20, 1}}, 4 * kBpc - 100), 4 * kBpc - 100, clusters);
  EXPECT_EQ(c.result, 1);
  ASSERT_EQ(c.bytes.size(), 4 * kBpc - 100);
  EXPECT_EQ(c.bytes[0], 'A');
  EXPECT_EQ(c.bytes[kBpc], 0);
  EXPECT_EQ(c.bytes[3 * kBpc - 1], 0);
  EXPECT_EQ(c.bytes[3 * kBpc], 'B');
}

TEST(NtfsStream, BytesPastTheInitializedSizeAreZero) {
  MemoryClusters clusters;
  clusters.Fill(10, 'A');
  clusters.Fill(11, 'A');
  NtfsStream s = Plain({{10, 2}}, 2 * kBpc);
  s.m_nInitializedSize = 700;
  const Copy c = CopyOut(s, 2 * kBpc, clusters);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.bytes[699], 'A');
  EXPECT_EQ(c.bytes[700], 0);
}

TEST(NtfsStream, MissingDataIsZeroFilledAndReported) {
  MemoryClusters clusters;
  clusters.Fill(10, 'A');
  clusters.Fill(11, 'A');
  struct Case {
    const char* name;
    NtfsStream stream;
    uint64_t failAt;
    uint64_t written;
  };
  const Case cases[] = {
      // Unreadable or unknown clusters are zeros, so the rest keeps its place.
      {"a failed read", Plain({{10, 2}}, 2 * kBpc), 11, 2 * kBpc},
      {"an extent that could not be read", Plain({{10, 1}, {kNtfsUnknownLcn, 1}}, 2 * kBpc), UINT64_MAX, 2 * kBpc},
      // A size past the runs is damage: only what the runs hold is written.
      {"runs shorter than the file", Plain({{10, 1}}, 2 * kBpc), UINT64_MAX, kBpc},
  };
  for (const Case& k : cases) {
    clusters.m_nFailAt = k.failAt;
    const Copy c = CopyOut(k.stream, 2 * kBpc, clusters);
    EXPECT_EQ(c.result, 0) << k.name;
    ASSERT_EQ(c.bytes.size(), k.written) << k.name;
    EXPECT_EQ(c.bytes[0], 'A') << k.name;
    EXPECT_EQ(c.bytes[k.written - 1], k.written > kBpc ? 0 : 'A') << k.name;
  }
}

TEST(NtfsStream, CompressionUnitsStoredCompressedAndEmpty) {
  // Units of 16 clusters (8 KiB). Unit 0: stored (all 16 clusters allocated). Unit 1: one cluster of
  // LZNT1 data and 15 holes. Unit 2: all holes. The file ends 100 bytes into unit 2.
  MemoryClusters clusters;
  for (uint64_t i = 0; i < 16; ++i) clusters.Fill(100 + i, uint8_t('a' + i));
  std::vector<uint8_t> lz = {0x05, 0xB0, 0x08, 'x', 'y', 'z', 0x06, 0x20, 0x00, 0x00};
  lz.resize(kBpc, 0);
  clusters.m_clusters[300] = lz;
  NtfsStream s = Plain({{100, 16}, {300, 1}, {-1, 15}, {-1, 16}}, 2 * 8192 + 100);
  s.m_nCompressionUnit = 16;
  const Copy c = CopyOut(s, 2 * 8192 + 100, clusters);
  EXPECT_EQ(c.result, 1);
  ASSERT_EQ(c.bytes.size(), 2 * 8192u + 100);
  EXPECT_EQ(c.bytes[0], 'a');
  EXPECT_EQ(c.bytes[8191], 'a' + 15);
  EXPECT_EQ(std::string(c.bytes.begin() + 8192, c.bytes.begin() + 8192 + 12), "xyzxyzxyzxyz");
  EXPECT_EQ(c.bytes[8192 + 12], 0);
  EXPECT_EQ(c.bytes[2 * 8192 + 99], 0);

  // The same unit whose data do not decode: zeros, and the copy says so.
  clusters.m_clusters[300][7] = 0x30;  // the reference now reaches before the chunk
  const Copy bad = CopyOut(s, 2 * 8192 + 100, clusters);
  EXPECT_EQ(bad.result, 0);
  EXPECT_EQ(bad.bytes.size(), 2 * 8192u + 100);
}

TEST(NtfsStream, CancelStopsTheCopy) {
  MemoryClusters clusters;
  clusters.Fill(10, 'A');
  ScanState state;
  state.m_nState = kStateCancelRequested;
  const Copy c = CopyOut(Plain({{10, 1}}, kBpc), kBpc, clusters, &state);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(state.m_nState.load(), kStateStopped);
}

TEST(NtfsStream, ResidentValueIsWrittenAsItIs) {
  const std::vector<uint8_t> value = {'h', 'i', '!'};
  NtfsStream s;
  s.m_bResident = true;
  s.m_value = ByteView(value.data(), value.size());
  MemoryClusters clusters;
  const Copy c = CopyOut(s, 3, clusters);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.bytes, value);
}

}  // namespace
}  // namespace kovra
