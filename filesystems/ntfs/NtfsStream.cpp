#include "filesystems/ntfs/NtfsStream.h"

#include <algorithm>
#include <cstring>

#include "filesystems/ntfs/Lznt1.h"
#include "filesystems/ntfs/NtfsRunList.h"

namespace kovra {
namespace {

// Largest compression unit accepted (the format uses 16 clusters of at most 4 KiB), and the most bytes
// one plain read moves.
constexpr uint64_t kMaxUnitBytes = 4u << 20;

void AddUnknown(std::vector<DataRun>& runs, uint64_t clusters) {
  if (clusters == 0) return;
  if (!runs.empty() && runs.back().m_nLcn == kNtfsUnknownLcn) {
    runs.back().m_nLength += clusters;
    return;
  }
  runs.push_back(DataRun{kNtfsUnknownLcn, clusters});
}

// Copies the stream plainly, run by run.
class StreamCopier {
 public:
  StreamCopier(const NtfsStream& stream, uint32_t bpc, uint64_t size, IClusterReader& reader,
               const NtfsByteSink& sink, ScanState* state)
      : m_stream(stream), m_nBpc(bpc), m_nSize(size), m_reader(reader), m_sink(sink), m_pState(state) {}

  int Plain() {
    // 16 clusters per read, fewer when clusters are large, so that one read stays a few MiB.
    const uint64_t perRead = std::max<uint64_t>(1, std::min<uint64_t>(kNtfsCopyClusters, kMaxUnitBytes / m_nBpc));
    std::vector<uint8_t> buffer(perRead * m_nBpc);
    for (const DataRun& run : m_stream.m_runs) {
      for (uint64_t done = 0; done < run.m_nLength && m_nWritten < m_nSize;) {
        if (Cancelled()) return 0;
        const uint64_t clusters = std::min<uint64_t>(perRead, run.m_nLength - done);
        const uint64_t bytes = std::min<uint64_t>(clusters * m_nBpc, m_nSize - m_nWritten);
        if (run.m_nLcn >= 0) {
          if (!m_reader.ReadClusters(uint64_t(run.m_nLcn) + done, clusters, buffer.data())) m_bExact = false;
        } else {
          std::memset(buffer.data(), 0, buffer.size());
          if (run.m_nLcn == kNtfsUnknownLcn) m_bExact = false;
        }
        if (!Emit(buffer.data(), bytes)) return 0;
        done += clusters;
      }
    }
    return Finish();
  }

  int Compressed() {
    const uint64_t unitClusters = m_stream.m_nCompressionUnit;
    const uint64_t unitBytes = unitClusters * m_nBpc;
    if (unitBytes == 0 || unitBytes > kMaxUnitBytes) {
      m_bExact = false;
      return Finish();
    }
    std::vector<uint8_t> raw(unitBytes);
    std::vector<uint8_t> unit(unitBytes);
    size_t runIndex = 0;
    uint64_t runOffset = 0;  // clusters of m_runs[runIndex] already consumed
    while (m_nWritten < m_nSize) {
      if (Cancelled()) return 0;
      // Gather the unit's clusters: allocated ones into `raw`, counting holes.
      uint64_t allocated = 0, holes = 0, unknown = 0, mapped = 0;
      bool readFailed = false;
      while (mapped < unitClusters && runIndex < m_stream.m_runs.size()) {
        const DataRun& run = m_stream.m_runs[runIndex];
        const uint64_t take = std::min(unitClusters - mapped, run.m_nLength - runOffset);
        if (run.m_nLcn >= 0) {
          if (!m_reader.ReadClusters(uint64_t(run.m_nLcn) + runOffset, take, raw.data() + allocated * m_nBpc)) {
            readFailed = true;
          }
          allocated += take;
        } else if (run.m_nLcn == kNtfsUnknownLcn) {
          unknown += take;
        } else {
          holes += take;
        }
        mapped += take;
        runOffset += take;
        if (runOffset == run.m_nLength) {
          ++runIndex;
          runOffset = 0;
        }
      }
      const uint64_t bytes = std::min(unitBytes, m_nSize - m_nWritten);
      if (readFailed || unknown > 0 || mapped * m_nBpc < bytes) m_bExact = false;
      std::memset(unit.data(), 0, unitBytes);
      if (!readFailed && allocated > 0) {
        if (holes == 0) {
          // No hole inside the unit: it was stored as it is.
          std::memcpy(unit.data(), raw.data(), allocated * m_nBpc);
        } else {
          const Lznt1Result r = Lznt1Decompress(ByteView(raw.data(), allocated * m_nBpc), unit.data(), unitBytes);
          if (r.m_nStatus != Lznt1Status::Ok) m_bExact = false;
        }
      }
      if (!Emit(unit.data(), bytes)) return 0;
      if (mapped == 0) break;  // past the runs: Emit already wrote the zeros for this unit
    }
    // Past the runs: the rest of the file is not known.
    while (m_nWritten < m_nSize) {
      if (Cancelled()) return 0;
      m_bExact = false;
      std::memset(unit.data(), 0, unitBytes);
      if (!Emit(unit.data(), std::min(unitBytes, m_nSize - m_nWritten))) return 0;
    }
    return Finish();
  }

 private:
  bool Cancelled() {
    if (m_pState != nullptr && m_pState->CheckCancel()) {
      m_bCancelled = true;
      return true;
    }
    return false;
  }

  // Writes `bytes` bytes, zeroing those past the initialized size.
  bool Emit(uint8_t* data, uint64_t bytes) {
    if (m_nWritten + bytes > m_stream.m_nInitializedSize) {
      const uint64_t from = m_stream.m_nInitializedSize > m_nWritten ? m_stream.m_nInitializedSize - m_nWritten : 0;
      std::memset(data + from, 0, bytes - from);
    }
    if (bytes > 0 && !m_sink(data, size_t(bytes))) {
      m_bWriteFailed = true;
      return false;
    }
    m_nWritten += bytes;
    if (m_pState != nullptr) m_pState->m_nProgressDone.fetch_add(bytes, std::memory_order_relaxed);
    return true;
  }

  int Finish() {
    if (m_nWritten < m_nSize) {
      // The runs ended before the file did.
      m_bExact = false;
      std::vector<uint8_t> zeros(std::min<uint64_t>(1u << 16, m_nSize - m_nWritten));
      while (m_nWritten < m_nSize) {
        if (Cancelled()) return 0;
        if (!Emit(zeros.data(), std::min<uint64_t>(zeros.size(), m_nSize - m_nWritten))) return 0;
      }
    }
    return (m_bExact && !m_bCancelled && !m_bWriteFailed) ? 1 : 0;
  }

  const NtfsStream& m_stream;
  uint32_t m_nBpc;
  uint64_t m_nSize;
  IClusterReader& m_reader;
  const NtfsByteSink& m_sink;
  ScanState* m_pState;
  uint64_t m_nWritten = 0;
  bool m_bExact = true;
  bool m_bCancelled = false;
  bool m_bWriteFailed = false;
};

}  // namespace

bool BuildDataStream(const NtfsAttributeSet& set, uint64_t volumeClusters, NtfsStream& stream) {
  stream = NtfsStream{};
  std::vector<const NtfsAttribute*> extents;
  for (const NtfsAttribute& a : set.m_attributes) {
    if (a.m_nType != kNtfsAttrData || !a.IsUnnamed()) continue;
    if (!a.m_bNonResident) {
      if (a.m_nStartVcn != 0 || !extents.empty() || stream.m_bResident) continue;
      stream.m_bResident = true;
      stream.m_value = a.m_value;
      stream.m_nDataSize = stream.m_nInitializedSize = a.m_value.size();
      return true;
    }
    extents.push_back(&a);
  }
  if (extents.empty()) return false;
  std::stable_sort(extents.begin(), extents.end(),
                   [](const NtfsAttribute* x, const NtfsAttribute* y) { return x->m_nStartVcn < y->m_nStartVcn; });
  if (extents.front()->m_nStartVcn != 0) return false;
  const NtfsAttribute& first = *extents.front();
  stream.m_nDataSize = first.m_nDataSize;
  stream.m_nInitializedSize = std::min(first.m_nInitializedSize, first.m_nDataSize);
  if (first.IsCompressed() && first.m_nCompressionUnit > 0 && first.m_nCompressionUnit < 32)
    stream.m_nCompressionUnit = 1u << first.m_nCompressionUnit;
  // Encrypted data is copied as it lies on the volume, but without its key it is not the file: the copy
  // is not reported as a success.
  stream.m_bComplete = set.m_bListComplete && (first.m_nFlags & kNtfsAttrEncrypted) == 0;

  uint64_t nextVcn = 0;
  for (const NtfsAttribute* a : extents) {
    if (a->m_nStartVcn < nextVcn || a->m_nLastVcn < a->m_nStartVcn || a->m_nLastVcn == UINT64_MAX) {
      stream.m_bComplete = false;  // overlapping or inverted extent: ignored
      continue;
    }
    if (a->m_nStartVcn > nextVcn) {
      stream.m_bComplete = false;
      AddUnknown(stream.m_runs, a->m_nStartVcn - nextVcn);
    }
    const uint64_t span = a->m_nLastVcn - a->m_nStartVcn + 1;
    std::vector<DataRun> runs;
    const bool ok = DecodeRunList(a->m_whole, a->m_nMappingPairsOffset, volumeClusters, span, runs);
    const uint64_t got = RunListClusters(runs);
    stream.m_runs.insert(stream.m_runs.end(), runs.begin(), runs.end());
    if (!ok || got < span) {
      stream.m_bComplete = false;
      AddUnknown(stream.m_runs, span - got);
    }
    nextVcn = a->m_nLastVcn + 1;
  }
  // The clusters a damaged record claims can be anything up to 2^64: the stream never reaches further
  // than the volume could hold, counting that a compression unit may shrink to a single cluster.
  const uint64_t unit = std::max<uint64_t>(1, stream.m_nCompressionUnit);
  const uint64_t limit = volumeClusters > UINT64_MAX / unit ? UINT64_MAX : volumeClusters * unit;
  if (RunListClusters(stream.m_runs) > limit) {
    stream.m_bComplete = false;
    uint64_t kept = 0;
    size_t i = 0;
    for (; i < stream.m_runs.size() && kept < limit; ++i) {
      DataRun& run = stream.m_runs[i];
      run.m_nLength = std::min(run.m_nLength, limit - kept);
      kept += run.m_nLength;
    }
    stream.m_runs.resize(i);
  }
  return true;
}

int CopyNtfsStream(const NtfsStream& stream, uint32_t bytesPerCluster, uint64_t size, IClusterReader& reader,
                   const NtfsByteSink& sink, ScanState* state) {
  if (stream.m_bResident) {
    const uint64_t n = std::min<uint64_t>(size, stream.m_value.size());
    if (n > 0 && !sink(stream.m_value.data(), size_t(n))) return 0;
    if (state != nullptr) state->m_nProgressDone.fetch_add(n, std::memory_order_relaxed);
    return n == size ? 1 : 0;
  }
  if (bytesPerCluster == 0) return 0;
  // Only what the runs hold is written: a recorded size past them (damage, such as 2^64 - 1) would
  // otherwise turn into an endless run of zeros.
  const uint64_t clusters = RunListClusters(stream.m_runs);
  const uint64_t held = clusters > UINT64_MAX / bytesPerCluster ? UINT64_MAX : clusters * bytesPerCluster;
  StreamCopier copier(stream, bytesPerCluster, std::min(size, held), reader, sink, state);
  const int result = stream.m_nCompressionUnit ? copier.Compressed() : copier.Plain();
  return (result && stream.m_bComplete && size <= held) ? 1 : 0;
}

}  // namespace kovra
