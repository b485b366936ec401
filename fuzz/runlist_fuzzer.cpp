// The NTFS run-list (mapping pairs) decoder. Input: a one-byte start offset, the volume's cluster count and
// the attribute's cluster span (each 1..2^32 from 32-bit fields), then the attribute bytes. What it
// accepts must lie inside the volume and the span.
#include <cstdint>
#include <vector>

#include "filesystems/ntfs/NtfsRunList.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kovra;
  if (size < 9) return -1;
  const uint32_t offset = data[0];
  const uint64_t volumeClusters = uint64_t(LoadLE32(data + 1)) + 1;
  const uint64_t maxClusters = uint64_t(LoadLE32(data + 5)) + 1;
  std::vector<DataRun> runs;
  DecodeRunList(ByteView(data + 9, size - 9), offset, volumeClusters, maxClusters, runs);
  uint64_t total = 0;
  for (const DataRun& r : runs) {
    if (r.m_nLength == 0) fuzz::Fail("a run of no clusters");
    if (r.m_nLcn < -1 || (r.m_nLcn >= 0 && (uint64_t(r.m_nLcn) >= volumeClusters ||
                                             r.m_nLength > volumeClusters - uint64_t(r.m_nLcn))))
      fuzz::Fail("a run outside the volume");
    total += r.m_nLength;
  }
  if (total > maxClusters || RunListClusters(runs) != total) fuzz::Fail("runs cover more than the attribute's span");
  RunPosition where;
  if (total > 0 && !FindRun(runs, total - 1, where)) fuzz::Fail("the last cluster is not found");
  if (FindRun(runs, total, where)) fuzz::Fail("a cluster past the end is found");
  return 0;
}
