#pragma once
// The content check of each format that has one: a bounded walk over a find's bytes that says whether the
// file is whole and sound (Good), broken off or corrupt (Damaged), or cannot be judged (Unchecked). Each
// catalogue row names its format's check (CatalogueRow::m_fnCheck); formats without one are Unchecked. Checks read only through IFindBytes, never decode pixels or sound, and stop early (Unknown)
// when `state` asks for a cancel. Any thread; a check keeps no state between calls.
#include <string_view>

#include "core/ConditionCheck.h"

namespace kovra {

// The ContentCheck that RunConditionChecks takes: the check of the catalogue row named by the find's
// extension.
ECondition ScannerContentCheck(std::u16string_view extension, IFindBytes& bytes, ScanState& state);

// The checks of the format families, each over the whole find.
ECondition CheckJpegFind(IFindBytes& bytes, ScanState& state);   // every image to its end-of-image marker
ECondition CheckPngFind(IFindBytes& bytes, ScanState& state);    // chunk CRCs, image data inflates to its end
ECondition CheckGifFind(IFindBytes& bytes, ScanState& state);    // every frame's LZW data decodes
ECondition CheckZipFind(IFindBytes& bytes, ScanState& state);    // every entry's CRC-32
ECondition CheckPdfFind(IFindBytes& bytes, ScanState& state);    // the cross-reference table points at objects
ECondition CheckMovieFind(IFindBytes& bytes, ScanState& state);  // the sample tables point inside the file
ECondition CheckTiffFind(IFindBytes& bytes, ScanState& state);   // strips and tiles inside, JPEG previews decode

}  // namespace kovra
