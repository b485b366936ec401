#pragma once
// The format catalogue's row type and the check-box model of the format tree. The rows themselves, one per
// format in catalogue order, are a table of the scanners layer (scanners/FormatCatalogue.h), which alone
// sees the scanner classes; the format page, `kovra --formats`, previews, capture times and the tests all
// read that one table. The engine knows no format.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/BaseScanner.h"
#include "core/FindBytes.h"
#include "core/NodeDetails.h"
#include "core/ScannerList.h"

namespace kovra {

// A scanner class as catalogue rows name it. Two scanners of one class answer alike about every sector
// (the scanner list offers it to the first of them only).
struct ScannerClass {
  const char* m_pszName;                           // "CJpegScanner"
  std::unique_ptr<CBaseScanner> (*m_fnCreate)();   // a new, unattached scanner of the class
};

// What shows a find: the image viewer, the media player, or nothing.
enum class EPreviewKind : uint8_t { None, Viewer, Player };

// Which of the file's own metadata gives a carved find's capture time.
enum class ECaptureTime : uint8_t {
  None,
  Exif,      // a JPEG's APP1 Exif segment, or a TIFF structure at the start (TIFF-based RAW)
  IsoMedia,  // an ISO base-media file: a HEIF Exif item, a Canon CR3 metadata box, or the movie header
};

// The check of a find's content (scanners/ContentChecks.h): Good, Damaged or Unchecked from its bytes,
// Unknown when a cancel through `state` stopped it. Any thread.
using ContentCheckFn = ECondition (*)(IFindBytes& bytes, ScanState& state);

struct CatalogueRow {
  static constexpr size_t kMaxNames = 4;
  const char* m_pszGroup;   // "Images", "Audio/Video", "Docs" (kCatalogueGroups)
  const char* m_pszLabel;   // "JPG": the row's text, and what a saved scan's format list records
  const ScannerClass* m_pClass;
  // Naming: the extensions (lower case, no dot) that finds of this format are given and that name it on the
  // command line, the first one also choosing the row's icon. {"jpg", "jpeg"}.
  std::array<const char*, kMaxNames> m_names;
  EPreviewKind m_nPreview = EPreviewKind::None;
  ECaptureTime m_nCaptureTime = ECaptureTime::None;
  ContentCheckFn m_fnCheck = nullptr;  // null: the format's finds are unchecked

  std::string IconExtension() const { return std::string(".") + m_names[0]; }  // ".jpg"
  // Is `extension` (no dot) one of m_names, without regard to case?
  bool HasName(std::string_view extension) const;
};

extern const std::array<const char*, 3> kCatalogueGroups;

// The row of `rows` whose names hold `extension` (no dot, any case); the first such row, null when none.
const CatalogueRow* RowWithName(std::span<const CatalogueRow> rows, std::string_view extension);

// Builds a scanner for a row; the default builds the row's class. Tests stand in their own.
using ScannerFactory = std::function<std::unique_ptr<CBaseScanner>(const CatalogueRow& row)>;

// The format tree: "File Formats" > groups > rows; each row owns one scanner object (a CDummyScanner for
// group rows and for rows whose factory built nothing). Check states live in m_nSelectState.
class CFormatTree {
 public:
  struct Row {
    std::string m_strLabel;
    const CatalogueRow* m_pCatalogueRow = nullptr;  // null for the root and group rows
    std::unique_ptr<CBaseScanner> m_pScanner;
    bool m_bAvailable = true;                        // false when the factory built no scanner
    Row* m_pParent = nullptr;
    std::vector<std::unique_ptr<Row>> m_children;
    bool IsGroup() const { return m_pCatalogueRow == nullptr; }
    uint8_t State() const { return m_pScanner->m_nSelectState; }
  };

  // Fills the tree with `rows` (which must outlive it) in their order, every row unchecked.
  explicit CFormatTree(std::span<const CatalogueRow> rows, const ScannerFactory& factory = {});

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
