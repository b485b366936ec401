#include "scanners/ScannerFactory.h"
#include "scanners/image/JpegScanner.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateImageScanner(std::string_view className) {
  if (className == "CJpegScanner") return std::make_unique<CJpegScanner>();
  return nullptr;
}

}  // namespace kovra
