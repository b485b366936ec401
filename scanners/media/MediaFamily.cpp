/*
 * Turns a scanner's class name into a new scanner object for one media format. The name is
 * compared with each known one in turn, and the first match builds a default-constructed scanner
 * that is handed back through its base class. The function keeps no state, so each call gives a
 * separate object.
 */
#include "scanners/ScannerFactory.h"
#include "scanners/media/AIFFScanner.h"
#include "scanners/media/ASFScanner.h"
#include "scanners/media/AUScanner.h"
#include "scanners/media/AVIScanner.h"
#include "scanners/media/FLVScanner.h"
#include "scanners/media/MIDIScanner.h"
#include "scanners/media/MOVScanner.h"
#include "scanners/media/MP3Scanner.h"
#include "scanners/media/MPEGScanner.h"
#include "scanners/media/OGGScanner.h"
#include "scanners/media/RAScanner.h"
#include "scanners/media/RMScanner.h"
#include "scanners/media/SWFScanner.h"

namespace kovra {

// The match is exact and case-sensitive, so "COGGScanner" gives a scanner while "OGGScanner" gives
// null. The caller owns the result and must test it before use. A scanner added here needs its
// header included above.
std::unique_ptr<CBaseScanner> CreateMediaScanner(std::string_view className) {
  if (className == "CMOVScanner") return std::make_unique<CMOVScanner>();
  if (className == "CMPEGScanner") return std::make_unique<CMPEGScanner>();
  if (className == "CAVIScanner") return std::make_unique<CAVIScanner>();
  if (className == "CASFScanner") return std::make_unique<CASFScanner>();
  if (className == "CMP3Scanner") return std::make_unique<CMP3Scanner>();
  if (className == "COGGScanner") return std::make_unique<COGGScanner>();
  if (className == "CAIFFScanner") return std::make_unique<CAIFFScanner>();
  if (className == "CAUScanner") return std::make_unique<CAUScanner>();
  if (className == "CMIDIScanner") return std::make_unique<CMIDIScanner>();
  if (className == "CFLVScanner") return std::make_unique<CFLVScanner>();
  if (className == "CSWFScanner") return std::make_unique<CSWFScanner>();
  if (className == "CRAScanner") return std::make_unique<CRAScanner>();
  if (className == "CRMScanner") return std::make_unique<CRMScanner>();
  return nullptr;
}

}  // namespace kovra
