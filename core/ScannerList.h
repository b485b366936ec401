#pragma once
// The scanner list: the scanners the engine asks about every sector, in descending byte order of their
// signatures; scanners with equal signatures stay in the order they were inserted (catalogue order).
#include <array>
#include <memory>
#include <vector>

#include "core/BaseScanner.h"

namespace kovra {

// Does signature a sort before b (a's bytes compare greater up to the first difference; on a common
// prefix the longer one first)?
bool SignatureSortsBefore(const ScanSignature& a, const ScanSignature& b);

class CScannerList {
 public:
  // Takes ownership; inserted after every scanner whose signature sorts before it or equals it.
  void Insert(std::unique_ptr<CBaseScanner> scanner);
  const std::vector<std::unique_ptr<CBaseScanner>>& Scanners() const { return m_scanners; }
  // The scanners that may claim `sector` by its first and fifth bytes (CandidateFirstBytes,
  // CandidateFifthBytes), in list order. Of scanners with the same class name (m_pszClassName) only the first
  // is there: the others would answer the same.
  const std::vector<CBaseScanner*>& CandidatesFor(const uint8_t* sector) const {
    return m_candidates[m_fifthByteGroup[sector[4]]][sector[0]];
  }
  bool Empty() const { return m_scanners.empty(); }
  size_t Size() const { return m_scanners.size(); }
  void Clear() {
    m_scanners.clear();
    RebuildPrefilter();
  }

 private:
  void RebuildPrefilter();

  std::vector<std::unique_ptr<CBaseScanner>> m_scanners;
  // Fifth-byte values that the same scanners accept share a group; one list per group and first byte.
  std::array<uint8_t, 256> m_fifthByteGroup{};
  using ByFirstByte = std::array<std::vector<CBaseScanner*>, 256>;
  std::vector<ByFirstByte> m_candidates = std::vector<ByFirstByte>(1);
};

}  // namespace kovra
