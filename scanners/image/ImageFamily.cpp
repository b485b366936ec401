/*
 * Maps a class name, by exact case-sensitive match, to a new image scanner that the caller owns.
 */
#include "scanners/ScannerFactory.h"
#include "scanners/image/BmpScanner.h"
#include "scanners/image/GifScanner.h"
#include "scanners/image/JpegScanner.h"
#include "scanners/image/PngScanner.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateImageScanner(std::string_view className) {
  if (className == "CJpegScanner") return std::make_unique<CJpegScanner>();
  if (className == "CPngScanner") return std::make_unique<CPngScanner>();
  if (className == "CGifScanner") return std::make_unique<CGifScanner>();
  if (className == "CBmpScanner") return std::make_unique<CBmpScanner>();
  // Any other name, an empty one included, gives null, so the result must be tested before use.
  return nullptr;
}

}  // namespace kovra
