/*
 * Turns a scanner's class name into a new object of that class, owned by the caller through the
 * base pointer.
 */
#include "scanners/ScannerFactory.h"
#include "scanners/raw/MRWScanner.h"
#include "scanners/raw/ORFScanner.h"
#include "scanners/raw/RAFScanner.h"
#include "scanners/raw/TiffScanner.h"
#include "scanners/raw/X3FScanner.h"

namespace kovra {

std::unique_ptr<CBaseScanner> CreateRawScanner(std::string_view className) {
  if (className == "CTiffScanner") return std::make_unique<CTiffScanner>();
  if (className == "CORFScanner") return std::make_unique<CORFScanner>();
  if (className == "CMRWScanner") return std::make_unique<CMRWScanner>();
  if (className == "CRAFScanner") return std::make_unique<CRAFScanner>();
  if (className == "CX3FScanner") return std::make_unique<CX3FScanner>();
  // Names are compared exactly, case included; any other name yields null, which callers must test
  // for.
  return nullptr;
}

}  // namespace kovra
