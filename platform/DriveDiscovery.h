#pragma once
// The system's drive discovery, chosen by the build (Linux: sysfs, udev database, libblkid).
#include <memory>

#include "core/DriveDiscovery.h"

namespace kovra::platform {

std::unique_ptr<IDriveDiscovery> CreateSystemDriveDiscovery();

}  // namespace kovra::platform
