/*
 * Keeps the scanners sorted by signature and works out in advance, for each pair of first and
 * fifth byte, which of them may claim a sector. An insertion finds the sorted place and then
 * rebuilds the lookup tables from the whole list. The tables hold plain pointers to scanners the
 * list owns, so they must be rebuilt whenever its members change.
 */
#include "core/ScannerList.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace kovra {

bool SignatureSortsBefore(const ScanSignature& a, const ScanSignature& b) {
  const size_t n = std::min(a.m_bytes.size(), b.m_bytes.size());
  for (size_t i = 0; i < n; ++i)
    if (a.m_bytes[i] != b.m_bytes[i]) return a.m_bytes[i] > b.m_bytes[i];
  return a.m_bytes.size() > b.m_bytes.size();
}

void CScannerList::Insert(std::unique_ptr<CBaseScanner> scanner) {
  // A missing signature is compared as an empty one, which sorts behind every non-empty signature.
  static const ScanSignature kNone;
  const ScanSignature& sig = scanner->Signature() ? *scanner->Signature() : kNone;
  auto pos = std::find_if(m_scanners.begin(), m_scanners.end(), [&](const auto& other) {
    const ScanSignature& o = other->Signature() ? *other->Signature() : kNone;
    return SignatureSortsBefore(sig, o);
  });
  m_scanners.insert(pos, std::move(scanner));
  RebuildPrefilter();
}

void CScannerList::RebuildPrefilter() {
  // Scanners without a class name never count as the same, so none of them is dropped.
  auto sameClass = [](const CBaseScanner* a, const CBaseScanner* b) {
    return a->m_pszClassName && b->m_pszClassName && std::strcmp(a->m_pszClassName, b->m_pszClassName) == 0;
  };
  std::vector<std::bitset<256>> first(m_scanners.size()), fifth(m_scanners.size());
  for (size_t i = 0; i < m_scanners.size(); ++i) {
    m_scanners[i]->CandidateFirstBytes(first[i]);
    m_scanners[i]->CandidateFifthBytes(fifth[i]);
  }
  // Group the fifth-byte values by the set of scanners that accept them (a handful of groups).
  std::vector<std::vector<bool>> groups;
  for (size_t v = 0; v < 256; ++v) {
    std::vector<bool> accepted(m_scanners.size());
    for (size_t i = 0; i < m_scanners.size(); ++i) accepted[i] = fifth[i].test(v);
    auto it = std::find(groups.begin(), groups.end(), accepted);
    if (it == groups.end()) {
      groups.push_back(std::move(accepted));
      it = groups.end() - 1;
    }
    // 256 values form at most 256 groups, so the index fits a byte.
    m_fifthByteGroup[v] = uint8_t(it - groups.begin());
  }
  // With no scanners every value falls into group 0 with empty lists, so lookups stay valid.
  m_candidates.assign(groups.size(), {});
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = 0; i < m_scanners.size(); ++i) {
      if (!groups[g][i]) continue;
      const CBaseScanner* s = m_scanners[i].get();
      for (size_t b = 0; b < 256; ++b) {
        auto& candidates = m_candidates[g][b];
        // The class check is made per list: a later scanner of the same class still enters lists
        // the earlier one is not in.
        if (!first[i].test(b) ||
            std::any_of(candidates.begin(), candidates.end(), [&](const CBaseScanner* c) { return sameClass(c, s); }))
          continue;
        candidates.push_back(m_scanners[i].get());
      }
    }
  }
}

}  // namespace kovra
