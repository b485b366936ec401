#pragma once
// The format catalogue: one row per format, in catalogue order, each with its label, group, scanner class,
// the extensions its finds are named with, how a find is previewed and where its capture time is read.
// Adding a format is one scanner file plus one row here (see "Adding a format" in README.md).
#include <span>
#include <string_view>

#include "core/Catalogue.h"

namespace kovra {

// Catalogue order is binding: it orders scanners with equal signatures, and the format page shows the rows
// of each group in it. Saved scans record row labels, so a label, once shipped, stays.
extern const std::span<const CatalogueRow> kCatalogue;

// How a file named with `extension` (no dot, any case) is previewed: by its catalogue row, else by the
// extensions only file systems give (a Deleted Recovery find: .psd, .dcr, .ico...).
EPreviewKind PreviewKindOfExtension(std::string_view extension);

// Where the capture time of a carved find named with `extension` (no dot, any case) is read.
ECaptureTime CaptureTimeOfExtension(std::string_view extension);

}  // namespace kovra
