#pragma once
// Builds a medium with files at chosen 512-byte sectors among random data, carves it with chosen catalogue
// labels, and lists the finds. For scanner tests on crafted and real samples.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CarvingEngine.h"
#include "core/Catalogue.h"
#include "core/bytes/Utf16.h"
#include "scanners/FormatCatalogue.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {

// A medium of `sectors` 512-byte sectors filled with seeded random bytes (or zeros).
class MediumBuilder {
 public:
  explicit MediumBuilder(uint64_t sectors, uint32_t seed = 1, bool zeros = false)
      : m_bytes(sectors * 512, 0) {
    if (!zeros) {
      std::mt19937 rng(seed);
      for (auto& b : m_bytes) b = uint8_t(rng());
    }
  }
  // Places `file` at `sector`, growing the medium when it would not fit.
  MediumBuilder& Place(uint64_t sector, const std::vector<uint8_t>& file) {
    const uint64_t at = sector * 512;
    if (at + file.size() > m_bytes.size()) m_bytes.resize(((at + file.size() + 511) / 512) * 512, 0);
    std::memcpy(m_bytes.data() + at, file.data(), file.size());
    return *this;
  }
  MediumBuilder& Zero(uint64_t sector, uint64_t count) {
    std::memset(m_bytes.data() + sector * 512, 0, count * 512);
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

struct Find {
  std::string m_strExtension;  // the group the find was filed under
  std::string m_strName;
  uint64_t m_nStart = 0;
  uint64_t m_nEnd = 0;
  uint64_t m_nSize = 0;
};

struct CarveResult {
  std::vector<Find> m_finds;  // in order of their start sectors
  std::unique_ptr<ResultNode> m_pRoot;
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  const Find* At(uint64_t start) const {
    for (const auto& f : m_finds)
      if (f.m_nStart == start) return &f;
    return nullptr;
  }
};

// Carves `bytes` with the rows named by `labels` ("JPG", "PNG", "all", "Images"...) ticked.
inline CarveResult Carve(std::vector<uint8_t> bytes, const std::vector<std::string>& labels) {
  CarveResult result;
  result.m_pDrive = MakeMemoryDrive(std::move(bytes));
  CFormatTree tree(kCatalogue);
  for (const auto& label : labels) {
    CFormatTree::Row* row = label == "all" ? &tree.Top() : tree.FindRow(label);
    if (row && row->State() != 1) tree.ToggleCheck(*row);
  }
  ScanState state;
  state.m_nState = kStateScanning;
  CScannerList list;
  tree.CollectSelectedScanners(list, result.m_pDrive.get(), &state);
  result.m_pRoot.reset(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(result.m_pRoot.get());
  RunCarvingScan(*result.m_pDrive, list, state, fileType, nullptr);
  for (ResultNode* g = fileType->m_pFirstChild; g; g = g->m_pNextSibling)
    for (ResultNode* f = g->m_pFirstChild; f; f = f->m_pNextSibling)
      result.m_finds.push_back({Utf16ToUtf8(g->Name()), Utf16ToUtf8(f->Name()), f->m_nStart, f->m_nEnd, f->m_nSize});
  std::sort(result.m_finds.begin(), result.m_finds.end(),
            [](const Find& a, const Find& b) { return a.m_nStart < b.m_nStart; });
  return result;
}

}  // namespace kovra::test
