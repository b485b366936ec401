#pragma once
// The format catalogue (61 rows in three groups) and the check-box model of the format tree, read by the
// format page, by `kovra --formats` and by the tests. The engine knows no format: rows name a scanner
// class, and a factory supplied by the scanners layer builds it.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/BaseScanner.h"
#include "core/ScannerList.h"

namespace kovra {

struct CatalogueRow {
  const char* m_pszGroup;      // "Images", "Audio/Video", "Docs"
  const char* m_pszLabel;      // "JPG"
  const char* m_pszClass;      // "CJpegScanner"
  const char* m_pszIconExt;    // ".jpg"
};

constexpr size_t kCatalogueRows = 61;
extern const std::array<CatalogueRow, kCatalogueRows> kCatalogue;
extern const std::array<const char*, 3> kCatalogueGroups;

// Builds a scanner of the named class; null when this build has no such class yet. Two scanners built from
// one class name must answer alike about every sector (the scanner list offers it to one of them).
using ScannerFactory = std::function<std::unique_ptr<CBaseScanner>(std::string_view className)>;

// The format tree: "File Formats" > groups > rows; each row owns one scanner object (a CDummyScanner for
// group rows and for rows whose class this build lacks). Check states live in m_nSelectState.
class CFormatTree {
 public:
  struct Row {
    std::string m_strLabel;
    const CatalogueRow* m_pCatalogueRow = nullptr;  // null for the root and group rows
    std::unique_ptr<CBaseScanner> m_pScanner;
    bool m_bAvailable = true;                        // false when the factory knew no such class
    Row* m_pParent = nullptr;
    std::vector<std::unique_ptr<Row>> m_children;
    bool IsGroup() const { return m_pCatalogueRow == nullptr; }
    uint8_t State() const { return m_pScanner->m_nSelectState; }
  };

  // Fills the tree in catalogue order, every row unchecked.
  explicit CFormatTree(const ScannerFactory& factory);

  Row& Top() { return *m_pTop; }
  // Finds a format row by label or a group row by group name ("Images", "Audio/Video", "Docs", "File
  // Formats"), case-insensitively; null when none.
  Row* FindRow(std::string_view labelOrGroup);
  std::vector<Row*> FormatRows();

  // A click on the row's check box: checked or partly checked rows become unchecked with everything below,
  // unchecked ones checked; then the ancestors are re-derived.
  void ToggleCheck(Row& row);

  // Moves the scanners of checked format rows into `list` in catalogue order, attached to `storage` and
  // `state`; unchecked scanners are discarded. The tree gives up every scanner it moved.
  void CollectSelectedScanners(CScannerList& list, NIMB_CDiskStorageMd* storage, ScanState* state);

 private:
  std::unique_ptr<Row> m_pTop;
};

}  // namespace kovra
