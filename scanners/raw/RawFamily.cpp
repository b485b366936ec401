#include "scanners/ScannerFactory.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateRawScanner(std::string_view className) {
  (void)className;
  return nullptr;
}

}  // namespace kovra
