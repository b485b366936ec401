#pragma once
// Mapping pairs (run lists) of non-resident NTFS attributes, and the mapping of a stream's virtual
// clusters to clusters of the volume.
#include <cstdint>
#include <vector>

#include "core/DiskDrive.h"  // DataRun
#include "core/bytes/ByteView.h"

namespace kovra {

// Decodes the mapping pairs that start at `offset` inside `attribute` (the whole attribute) and appends
// the runs to `runs`. Each header byte gives the sizes of the length field (low nibble, 1..8 bytes) and
// of the signed offset field (high nibble, 0..8 bytes; 0 makes a sparse run, `m_nLcn` -1); offsets are
// added to a running cluster number that starts at 0 for each call. A 0 header byte ends the list.
// Returns false, keeping the runs decoded before the fault, when a field runs past the attribute, a
// length is 0 or negative, a run starts before cluster 0 or ends past `volumeClusters`, or the runs hold
// more than `maxClusters` clusters (the VCN span the attribute claims). Bounded by the attribute's bytes.
bool DecodeRunList(ByteView attribute, uint32_t offset, uint64_t volumeClusters, uint64_t maxClusters,
                   std::vector<DataRun>& runs);

// Number of clusters the runs cover (UINT64_MAX when the sum does not fit).
uint64_t RunListClusters(const std::vector<DataRun>& runs);

// The run holding virtual cluster `vcn`: its index and the cluster offset inside it; false past the end.
struct RunPosition {
  size_t m_nIndex = 0;
  uint64_t m_nOffset = 0;
};
bool FindRun(const std::vector<DataRun>& runs, uint64_t vcn, RunPosition& where);

}  // namespace kovra
