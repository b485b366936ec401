/*
 * Finds the catalogue row for a find's extension and runs its check, or answers Unchecked when
 * there is none.
 */
#include "scanners/ContentChecks.h"

#include "core/bytes/Utf16.h"
#include "scanners/FormatCatalogue.h"

namespace kovra {

ECondition ScannerContentCheck(std::u16string_view extension, IFindBytes& bytes, ScanState& state) {
  const CatalogueRow* row = RowWithName(kCatalogue, Utf16ToUtf8(extension));
  return row && row->m_fnCheck ? row->m_fnCheck(bytes, state) : ECondition::Unchecked;
}

}  // namespace kovra
