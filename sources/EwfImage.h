#pragma once
// Expert Witness images (.E01 and its further segments), read through libewf. The media size and the
// sector size come from the image; a read the library cannot complete (a damaged chunk) fails.
#include <memory>
#include <string>

#include "core/BlockDevice.h"

namespace kovra::sources {

// True when the file starts with the signature of an EWF segment file.
bool LooksLikeEwf(const std::string& path);

// Opens the image set that `firstSegment` belongs to, read-only. Null with the reason in `error` when the
// set cannot be opened.
std::unique_ptr<IBlockDevice> OpenEwfImage(const std::string& firstSegment, std::string& error);

// The libewf version in use.
std::string EwfLibraryVersion();

}  // namespace kovra::sources
