#include "filesystems/ClusterCopy.h"

#include <algorithm>

namespace kovra {
namespace {

constexpr size_t kClustersPerRead = 16;

}  // namespace

int CopyClusters(NIMB_CDiskDrive& drive, const std::vector<uint32_t>& clusters, uint64_t size,
                 const std::function<uint64_t(uint32_t)>& sectorOf, ScanState* state, const FsByteSink& sink) {
  const uint64_t bpc = drive.m_nBytesPerCluster;
  if (size == 0) return 1;
  if (bpc == 0) return 0;
  std::vector<uint8_t> buffer(size_t(kClustersPerRead * bpc));
  uint64_t written = 0;
  int result = 1;
  size_t i = 0;
  while (written < size) {
    if (state && state->CheckCancel()) return 0;
    std::fill(buffer.begin(), buffer.end(), 0);
    uint64_t take;
    if (i < clusters.size()) {
      size_t n = 1;
      while (n < kClustersPerRead && i + n < clusters.size() && clusters[i + n] == clusters[i] + n) ++n;
      take = std::min<uint64_t>(size - written, n * bpc);
      const int64_t got = drive.ReadBytesAt(buffer.data(), size_t(n * bpc), sectorOf(clusters[i]) * drive.m_nBytesPerSector);
      if (got < int64_t(take)) result = 0;
      i += n;
    } else {
      // The file runs past the end of the volume: zeros keep the recorded size, and the read failed.
      take = std::min<uint64_t>(size - written, buffer.size());
      result = 0;
    }
    if (!sink(buffer.data(), size_t(take))) return 0;
    written += take;
    if (state) state->m_nProgressDone += take;
  }
  return result;
}

}  // namespace kovra
