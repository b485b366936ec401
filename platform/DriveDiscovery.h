#pragma once
// The system's drive discovery, chosen by the build (Linux: sysfs, udev database, libblkid).
#include <memory>
#include <string>

#include "core/DriveDiscovery.h"

namespace kovra::platform {

std::unique_ptr<IDriveDiscovery> CreateSystemDriveDiscovery();

// The version of the volume-probing library in use ("2.38.1").
std::string VolumeProbeLibraryVersion();

}  // namespace kovra::platform
