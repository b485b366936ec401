/*
 * Makes the document scanner whose class name matches exactly. Null lets CreateScanner ask the
 * next family, so a new document scanner needs a line here besides its catalogue row.
 */
#include "scanners/ScannerFactory.h"
#include "scanners/docs/OfficeScan.h"
#include "scanners/docs/PdFormat.h"
#include "scanners/docs/RARScanner.h"
#include "scanners/docs/ZipScanner.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateDocsScanner(std::string_view className) {
  if (className == "COfficeScan") return std::make_unique<COfficeScan>();
  if (className == "CZipScanner") return std::make_unique<CZipScanner>();
  if (className == "CPdFormat") return std::make_unique<CPdFormat>();
  if (className == "CRARScanner") return std::make_unique<CRARScanner>();
  return nullptr;
}

}  // namespace kovra
