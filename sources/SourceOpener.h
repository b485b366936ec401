#pragma once
// Opening a source the user names, whatever holds it: a block device, a raw image file, a split raw image
// (the first part names the set) or an Expert Witness image (any segment file). Always read-only.
#include <string>
#include <vector>

#include "core/BlockDevice.h"
#include "sources/RescueMap.h"

namespace kovra::sources {

// How a source file is stored.
enum class SourceFormat { Raw, Split, Ewf };

// The format of the file at `path`: EWF by its signature, a split set by the name of its first part
// (".001", ".000" or ".aa" with the numbering going on in the same folder, or a later part there after a
// gap), else raw.
SourceFormat DetectSourceFormat(const std::string& path);

// As the platform's opener, and image files in the formats above opened as the medium they hold. A set
// with a part or segment missing or cut short is refused, the message naming it.
OpenedDevice OpenSourceReadOnly(const std::u16string& name);
BlockDeviceOpener DefaultSourceOpener();

// `inner`, with every medium it opens read through the unreadable ranges of a rescue map.
BlockDeviceOpener WithRescueMap(BlockDeviceOpener inner, std::vector<ByteRange> unreadable);

}  // namespace kovra::sources
