#include <gtest/gtest.h>

#include "scanners/media/OGGScanner.h"
#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// One Ogg page: header type `type`, sequence number `sequence`, and the lacing values given (payload bytes
// follow, as many as they sum to).
Bytes& Page(Bytes& b, uint8_t type, uint32_t sequence, const std::vector<uint8_t>& lacing, uint32_t serial = 7) {
  b.Text("OggS").U8(0).U8(type).Fill(8, 0).LE32(serial).LE32(sequence).LE32(0).U8(uint8_t(lacing.size()));
  size_t payload = 0;
  for (uint8_t v : lacing) {
    b.U8(v);
    payload += v;
  }
  return b.Fill(payload, 0x4F);
}

struct OggCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  uint64_t m_nSize;  // 0: no find
};

std::vector<OggCase> OggCases() {
  std::vector<OggCase> cases;
  {
    Bytes b;
    Page(b, 2, 0, {30});
    Page(b, 0, 1, {255, 255, 255, 10});
    Page(b, 4, 2, {100, 50});
    b.Text("Ogg!");  // begins with "O" but holds no page
    cases.push_back({"last page with header type 4 ends the file", b, 58 + 806 + 179});
  }
  {
    Bytes b;
    Page(b, 2, 0, {30});
    Page(b, 0, 1, {200});
    cases.push_back({"no end-of-stream page: ends after the last complete page", b, 58 + 228});
  }
  {
    Bytes b;  // two logical streams: the first end-of-stream page ends the file
    Page(b, 2, 0, {30}, 1);
    Page(b, 2, 0, {30}, 2);
    Page(b, 0, 1, {100}, 1);
    Page(b, 5, 2, {40}, 1);
    Page(b, 4, 1, {100}, 2);
    cases.push_back({"multiplexed streams are cut at the first end-of-stream page", b, 58 + 58 + 128 + 68});
  }
  {
    Bytes b;  // the second page's segment table straddles the first sector end
    Page(b, 2, 0, {200, 253});
    std::vector<uint8_t> lacing(40, 10);
    Page(b, 0, 1, lacing);
    Page(b, 4, 2, {1});
    cases.push_back({"segment table across a sector end", b, 482 + 467 + 29});
  }
  {
    Bytes b;  // a first page flagged end-of-stream is not taken as the end
    Page(b, 4, 0, {30});
    Page(b, 0, 1, {30});
    Page(b, 4, 2, {30});
    cases.push_back({"first page is never the end", b, 3 * 58});
  }
  {
    Bytes b;
    Page(b, 2, 3, {30});
    Page(b, 4, 4, {30});
    cases.push_back({"first page with a sequence number other than 0", b, 0});
  }
  return cases;
}

TEST(OggScanner, WalksPagesToTheEnd) {
  for (const auto& c : OggCases()) {
    for (uint64_t start : {3u, 63u}) {
      SCOPED_TRACE(std::string(c.m_pszName) + " at " + std::to_string(start));
      Bytes file;
      file.Raw(c.m_file).U8(0);  // no "OggS" right after the file
      auto f = ExpectCarved(file, "OGG", start, c.m_nSize ? "ogg" : nullptr, c.m_nSize);
      if (f) EXPECT_EQ(f->m_nEnd, start + (c.m_nSize + 511) / 512);  // the first sector after the file
    }
  }
}

TEST(OggScanner, EndSectorIsTheFirstSectorAfterTheFile) {
  for (uint64_t size : {4096u, 4000u}) {
    Bytes b;
    Page(b, 2, 0, {30});
    const uint64_t n = 20, rest = size - 58 - 27 - n;
    std::vector<uint8_t> lacing(n, uint8_t(rest / n));
    lacing.back() = uint8_t(rest - (n - 1) * (rest / n));
    Page(b, 4, 1, lacing);
    ASSERT_EQ(b.Size(), size);
    COGGScanner scanner;
    DirectRun run;
    ASSERT_EQ(run.Run(scanner, MediumBuilder(40, 1, true).Place(2, b).Bytes(), 2), 1);
    EXPECT_EQ(scanner.m_nFileSize, size);
    EXPECT_EQ(scanner.m_nEndSector, 2u + 8);
  }
}

TEST(OggScanner, CancelDuringTheWalkRejects) {
  Bytes b;
  Page(b, 2, 0, {30});
  Page(b, 4, 1, {30});
  COGGScanner scanner;
  DirectRun run;
  EXPECT_EQ(run.Run(scanner, MediumBuilder(40).Place(2, b).Bytes(), 2, kStateCancelRequested), 0);
  EXPECT_EQ(run.m_state.m_nState.load(), kStateStopped);
}

}  // namespace
}  // namespace kovra::test
