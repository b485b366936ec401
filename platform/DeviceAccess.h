#pragma once
// Opening media on this system: block devices and image files, always read-only.
#include <string>

#include "core/BlockDevice.h"

namespace kovra::platform {

// The opener the programs hand to NIMB_CDiskDrive. Absolute paths are opened as they are (a block device
// or an image file); "0", "1"... name the system's physical disks in listing order; volume letters are a
// Windows name and are refused here with a message.
OpenedDevice OpenDeviceReadOnly(const std::u16string& name);
BlockDeviceOpener DefaultOpener();

}  // namespace kovra::platform
