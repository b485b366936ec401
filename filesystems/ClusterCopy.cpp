#include "filesystems/ClusterCopy.h"

#include <algorithm>

namespace kovra {
namespace {

// Consecutive clusters are read together, up to this many bytes a read.
constexpr uint64_t kMaxReadBytes = 2 * 1024 * 1024;

}  // namespace

int CopyClusters(NIMB_CDiskDrive& drive, const std::vector<uint32_t>& clusters, uint64_t size,
                 const std::function<uint64_t(uint32_t)>& sectorOf, ScanState* state, const FsByteSink& sink) {
  const uint64_t bpc = drive.m_nBytesPerCluster;
  if (size == 0) return 1;
  if (bpc == 0) return 0;
  const uint64_t clustersPerRead = std::max<uint64_t>(1, kMaxReadBytes / bpc);
  // Only as large as the file needs; kept for the thread's next file.
  const uint64_t capacity = std::min(clustersPerRead, (size + bpc - 1) / bpc) * bpc;
  thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < capacity) buffer.resize(size_t(capacity));
  uint64_t written = 0;
  int result = 1;
  size_t i = 0;
  while (written < size) {
    if (state && state->CheckCancel()) return 0;
    uint64_t take;
    if (i < clusters.size()) {
      size_t n = 1;
      while (n < clustersPerRead && i + n < clusters.size() && clusters[i + n] == clusters[i] + n) ++n;
      take = std::min<uint64_t>(size - written, n * bpc);
      const uint64_t want = std::min<uint64_t>(n * bpc, (take + bpc - 1) / bpc * bpc);
      const int64_t got = drive.ReadBytesAt(buffer.data(), size_t(want), sectorOf(clusters[i]) * drive.m_nBytesPerSector);
      // What the medium did not deliver is written as zeros, and the read failed.
      const uint64_t delivered = got > 0 ? std::min<uint64_t>(uint64_t(got), take) : 0;
      if (delivered < take) {
        std::fill(buffer.begin() + std::ptrdiff_t(delivered), buffer.begin() + std::ptrdiff_t(take), 0);
        result = 0;
      }
      i += n;
    } else {
      // The file runs past the end of the volume: zeros keep the recorded size, and the read failed.
      take = std::min<uint64_t>(size - written, capacity);
      std::fill(buffer.begin(), buffer.begin() + std::ptrdiff_t(take), 0);
      result = 0;
    }
    if (!sink(buffer.data(), size_t(take))) return 0;
    written += take;
    if (state) state->m_nProgressDone += take;
  }
  return result;
}

uint64_t ClusterFileSize(uint64_t recordedSize, const NIMB_CDiskDrive& drive) {
  const uint64_t bound = uint64_t(drive.m_nTotalClusters) * drive.m_nBytesPerCluster;
  return bound != 0 && recordedSize > bound ? bound : recordedSize;
}

void AppendClusterRun(std::vector<ByteRun>& runs, uint64_t sector, const NIMB_CDiskDrive& drive, uint64_t size) {
  const uint64_t done = RunsCover(runs);
  if (done >= size) return;
  const uint64_t at = sector * drive.m_nBytesPerSector;
  const uint64_t bytes = std::min<uint64_t>(drive.m_nBytesPerCluster, size - done);
  if (!runs.empty() && runs.back().m_nMediumOffset + runs.back().m_nLength == at)
    runs.back().m_nLength += bytes;
  else
    runs.push_back({done, at, bytes});
}

}  // namespace kovra
