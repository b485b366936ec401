// LZNT1: stored and compressed chunks, back-references (overlapping, and never into another chunk), the
// moving split of a back-reference, and streams that end early.
#include <gtest/gtest.h>

#include <string>

#include "filesystems/ntfs/Lznt1.h"

namespace kovra {
namespace {

// "abc" then a back-reference 3 back, 9 long: "abcabcabcabc".
const std::vector<uint8_t> kAbcChunk = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> StoredChunk(uint8_t fill, size_t n = 4096) {
  std::vector<uint8_t> c = {uint8_t((n - 1) & 0xFF), uint8_t(0x30 | ((n - 1) >> 8))};
  c.insert(c.end(), n, fill);
  return c;
}

struct Out {
  Lznt1Result result;
  std::vector<uint8_t> bytes;
  std::string Text(size_t n) const { return std::string(bytes.begin(), bytes.begin() + n); }
};

Out Decode(const std::vector<uint8_t>& in, size_t outSize = 16384) {
  Out o;
  o.bytes.assign(outSize, 0xEE);
  o.result = Lznt1Decompress(ByteView(in.data(), in.size()), o.bytes.data(), outSize);
  return o;
}

TEST(NtfsLznt1, OverlappingBackReferenceRepeatsItsOwnOutput) {
  const Out o = Decode(Join({kAbcChunk, {0, 0}}));
  EXPECT_EQ(o.result.m_nStatus, Lznt1Status::Ok);
  EXPECT_EQ(o.result.m_nProduced, 12u);
  EXPECT_EQ(o.Text(12), "abcabcabcabc");
}

TEST(NtfsLznt1, BackReferenceSplitMovesWithThePosition) {
  // 20 literals, then at position 20 a reference 20 back and 5 long: 5 bits of displacement, 11 of length.
  std::vector<uint8_t> data = {0x00, '0', '1', '2', '3', '4', '5', '6', '7',
                               0x00, '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
                               0x10, 'G', 'H', 'I', 'J', 0x02, 0x98};
  std::vector<uint8_t> chunk = {uint8_t(data.size() - 1), 0xB0};
  chunk.insert(chunk.end(), data.begin(), data.end());
  const Out o = Decode(chunk);
  EXPECT_EQ(o.result.m_nStatus, Lznt1Status::Ok);
  EXPECT_EQ(o.Text(o.result.m_nProduced), "0123456789ABCDEFGHIJ01234");
}

TEST(NtfsLznt1, StoredChunkIsCopiedAndShortChunksAreFollowedByZeros) {
  // A short compressed chunk, then a stored one: the second starts at 4096, the gap is zero.
  const Out o = Decode(Join({kAbcChunk, StoredChunk('Z'), {0, 0}}));
  EXPECT_EQ(o.result.m_nStatus, Lznt1Status::Ok);
  EXPECT_EQ(o.result.m_nProduced, 8192u);
  EXPECT_EQ(o.Text(12), "abcabcabcabc");
  EXPECT_EQ(o.bytes[12], 0);
  EXPECT_EQ(o.bytes[4095], 0);
  EXPECT_EQ(o.bytes[4096], 'Z');
  EXPECT_EQ(o.bytes[8191], 'Z');
  EXPECT_EQ(o.bytes[8192], 0xEE);  // nothing past what the stream holds
}

TEST(NtfsLznt1, BackReferenceNeverReachesIntoTheChunkBefore) {
  // The second chunk opens with a reference: there is nothing in this chunk to copy from.
  const Out across = Decode(Join({kAbcChunk, {0x02, 0xB0, 0x01, 0x00, 0x00}}));
  EXPECT_EQ(across.result.m_nStatus, Lznt1Status::Corrupt);
  EXPECT_EQ(across.Text(12), "abcabcabcabc");  // the first chunk stands

  // A reference further back than the chunk has produced.
  const Out tooFar = Decode({0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x30});
  EXPECT_EQ(tooFar.result.m_nStatus, Lznt1Status::Corrupt);
}

TEST(NtfsLznt1, TruncatedStreamKeepsTheChunksBeforeIt) {
  std::vector<uint8_t> in = Join({kAbcChunk, StoredChunk('Z')});
  in.resize(in.size() - 100);
  const Out o = Decode(in);
  EXPECT_EQ(o.result.m_nStatus, Lznt1Status::Truncated);
  EXPECT_EQ(o.result.m_nProduced, 12u);
  EXPECT_EQ(o.Text(12), "abcabcabcabc");

  // A reference whose second byte is missing from its chunk.
  const Out cut = Decode({0x03, 0xB0, 0x08, 'a', 'b'});
  EXPECT_NE(cut.result.m_nStatus, Lznt1Status::Ok);
}

TEST(NtfsLznt1, OutputNeverPassesItsEnd) {
  const Out small = Decode(Join({kAbcChunk, StoredChunk('Z')}), 8);
  EXPECT_EQ(small.result.m_nStatus, Lznt1Status::Ok);
  EXPECT_EQ(small.result.m_nProduced, 8u);
  EXPECT_EQ(small.Text(8), "abcabcab");

  const Out twoChunks = Decode(Join({StoredChunk('Y'), StoredChunk('Z')}), 5000);
  EXPECT_EQ(twoChunks.result.m_nProduced, 5000u);
  EXPECT_EQ(twoChunks.bytes[4999], 'Z');
}

}  // namespace
}  // namespace kovra
