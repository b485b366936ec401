#pragma once
// Expert Witness images (.E01 and its further segments), read through libewf. The media size and the
// sector size come from the image. A read the library cannot complete, or that touches a chunk failing its
// checksum, fails as a read of a bad sector does.
#include <memory>
#include <string>

#include "core/BlockDevice.h"

namespace kovra::sources {

// True when the file starts with the signature of an EWF segment file.
bool LooksLikeEwf(const std::string& path);

// Opens the image set that `firstSegment` belongs to, read-only. Null with the reason in `error` when the
// set cannot be opened, or when a segment is missing, cut short or has a damaged section chain (the
// reason names the segment: "... is damaged: segment vol.E02 is missing.").
std::unique_ptr<IBlockDevice> OpenEwfImage(const std::string& firstSegment, std::string& error);

// The libewf version in use.
std::string EwfLibraryVersion();

}  // namespace kovra::sources
