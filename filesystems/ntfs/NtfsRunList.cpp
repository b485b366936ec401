/*
 * Unpacks mapping pairs into cluster runs in one forward pass, appending a run only after its
 * checks pass. The size and lookup functions then walk such a list by length alone, so sparse runs
 * count like allocated ones.
 */
#include "filesystems/ntfs/NtfsRunList.h"

namespace kovra {

bool DecodeRunList(ByteView attribute, uint32_t offset, uint64_t volumeClusters, uint64_t maxClusters,
                   std::vector<DataRun>& runs) {
  uint64_t pos = offset;
  int64_t lcn = 0;
  uint64_t total = 0;
  for (;;) {
    const auto header = attribute.U8(pos);
    if (!header) return false;  // the list must end with a 0 byte inside the attribute
    if (*header == 0) return true;
    const uint32_t lengthSize = *header & 0x0F;
    const uint32_t offsetSize = *header >> 4;
    if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8) return false;
    if (!attribute.Has(pos + 1, uint64_t(lengthSize) + offsetSize)) return false;
    const uint8_t* p = attribute.data() + pos + 1;

    uint64_t length = 0;
    for (uint32_t i = 0; i < lengthSize; ++i) length |= uint64_t(p[i]) << (8 * i);
    if (p[lengthSize - 1] & 0x80) return false;  // signed field: negative lengths are corrupt
    // `total` never exceeds `maxClusters`, so the subtraction cannot wrap; BuildDataStream relies
    // on this bound when it computes `span - got`.
    if (length == 0 || length > maxClusters - total) return false;

    DataRun run;
    run.m_nLength = length;
    if (offsetSize == 0) {
      run.m_nLcn = -1;
    } else {
      uint64_t delta = 0;
      for (uint32_t i = 0; i < offsetSize; ++i) delta |= uint64_t(p[lengthSize + i]) << (8 * i);
      // Sign-extends a short field: the single byte 0xF0 becomes -16, moving cluster 100 to 84.
      // Eight-byte fields are left out because a shift by 64 is undefined.
      if (offsetSize < 8 && (p[lengthSize + offsetSize - 1] & 0x80)) delta |= ~uint64_t(0) << (8 * offsetSize);
      const int64_t step = int64_t(delta);
      // INT64_MIN has no positive counterpart, so `-step` below would overflow.
      if (step == INT64_MIN) return false;
      // Overflow-safe: the running cluster must stay within 0 .. volumeClusters.
      if ((step > 0 && lcn > INT64_MAX - step) || (step < 0 && lcn < -step)) return false;
      lcn += step;
      if (uint64_t(lcn) >= volumeClusters || length > volumeClusters - uint64_t(lcn)) return false;
      run.m_nLcn = lcn;
    }
    runs.push_back(run);
    total += length;
    pos += 1 + lengthSize + offsetSize;
  }
}

uint64_t RunListClusters(const std::vector<DataRun>& runs) {
  uint64_t total = 0;
  // Once saturated the sum stays at UINT64_MAX, as a further non-zero length no longer fits.
  for (const DataRun& r : runs) total = r.m_nLength > UINT64_MAX - total ? UINT64_MAX : total + r.m_nLength;
  return total;
}

bool FindRun(const std::vector<DataRun>& runs, uint64_t vcn, RunPosition& where) {
  uint64_t start = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    // `start` never passes `vcn`, so the subtraction cannot wrap. With runs of 4 and 8 clusters,
    // VCN 6 gives index 1, offset 2.
    if (vcn - start < runs[i].m_nLength) {
      where.m_nIndex = i;
      where.m_nOffset = vcn - start;
      return true;
    }
    start += runs[i].m_nLength;
  }
  return false;
}

}  // namespace kovra
