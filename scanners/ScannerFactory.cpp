/*
 * Offers a class name to the four family factories in turn and returns the first scanner made.
 */
#include "scanners/ScannerFactory.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateScanner(std::string_view className) {
  for (auto* family : {&CreateImageScanner, &CreateRawScanner, &CreateDocsScanner, &CreateMediaScanner})
    if (auto scanner = family(className)) return scanner;
  return nullptr;
}

}  // namespace kovra
