#pragma once
// The unnamed data stream of an NTFS file and copying it out: resident, plain (with sparse runs) and
// compressed. Device access goes through a small cluster reader so that the copy can be tested in memory.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/DiskDrive.h"  // DataRun
#include "core/ScanState.h"
#include "core/bytes/ByteView.h"
#include "filesystems/ntfs/NtfsAttributeList.h"

namespace kovra {

// A run whose clusters are not known (an extent that could not be read): copied as zeros, and the copy
// reports that it was incomplete. Sparse runs are -1.
constexpr int64_t kNtfsUnknownLcn = -2;

struct NtfsStream {
  bool m_bResident = false;
  ByteView m_value;                 // resident value (points into the record set it came from)
  std::vector<DataRun> m_runs;      // non-resident: the runs from VCN 0, extents joined in VCN order
  uint64_t m_nDataSize = 0;
  uint64_t m_nInitializedSize = 0;  // bytes past it read as zeros
  uint32_t m_nCompressionUnit = 0;  // clusters per compression unit; 0 when the stream is not compressed
  bool m_bComplete = true;          // false when an extent or its runs could not be read or decoded
};

// Builds the unnamed $DATA stream of a file from its attributes. Extents are taken in order of their
// starting VCN; the runs of each are checked against the volume's `volumeClusters`. A missing extent, or
// one whose runs do not decode, leaves a gap of unknown clusters (`m_nLcn` kNtfsUnknownLcn) and clears
// `m_bComplete`, as does encrypted data (its bytes are copied as they are). The runs never cover more
// than the volume could hold: `volumeClusters`, times the clusters of a compression unit for a compressed
// stream (a unit can shrink to one cluster); runs past that are cut and clear `m_bComplete`. Returns false
// when the file has no unnamed $DATA.
bool BuildDataStream(const NtfsAttributeSet& set, uint64_t volumeClusters, NtfsStream& stream);

// Reads `count` clusters from cluster `lcn` of the volume into `out`; false when some could not be read,
// whose bytes are then zero (what was read stays).
class IClusterReader {
 public:
  virtual ~IClusterReader() = default;
  virtual bool ReadClusters(uint64_t lcn, uint64_t count, uint8_t* out) = 0;
};

// Receives the bytes of the file in order; false when they could not be written.
using NtfsByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// Plain copies move this many clusters per read.
constexpr uint32_t kNtfsCopyClusters = 16;

// Writes `size` bytes of the stream to `sink`, but never more than the stream holds: the resident value,
// or the clusters of the runs. Plain runs are read 16 clusters at a time, sparse runs are zeros;
// compressed streams go unit by unit (a unit whose clusters are all allocated is stored as it is, one
// without any is zeros, otherwise its clusters are LZNT1 data). Bytes past the initialized size are zeros;
// unknown clusters, failed reads and units that do not decode are zeros too and make the result 0, as does
// a `size` larger than the stream holds (a damaged recorded size: only what exists is written). `state`
// (may be null) is checked for a cancel request at every read and its progress counter grows by the bytes
// written. Returns 1 when every byte came from the stream as recorded and every write
// succeeded; 0 otherwise (also when cancelled, leaving the state word at 1).
int CopyNtfsStream(const NtfsStream& stream, uint32_t bytesPerCluster, uint64_t size, IClusterReader& reader,
                   const NtfsByteSink& sink, ScanState* state);

}  // namespace kovra
