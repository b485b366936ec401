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
  for (auto& v : m_byFirstByte) v.clear();
  auto sameClass = [](const CBaseScanner* a, const CBaseScanner* b) {
    return a->m_pszClassName && b->m_pszClassName && std::strcmp(a->m_pszClassName, b->m_pszClassName) == 0;
  };
  for (const auto& s : m_scanners) {
    std::bitset<256> bytes;
    s->CandidateFirstBytes(bytes);
    for (size_t b = 0; b < 256; ++b) {
      auto& candidates = m_byFirstByte[b];
      if (!bytes.test(b) ||
          std::any_of(candidates.begin(), candidates.end(), [&](const CBaseScanner* c) { return sameClass(c, s.get()); }))
        continue;
      candidates.push_back(s.get());
    }
  }
}

}  // namespace kovra
