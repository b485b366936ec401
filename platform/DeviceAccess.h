#pragma once
// Opening media on this system: block devices and image files, always read-only.
#include <string>
#include <vector>

#include "core/BlockDevice.h"

namespace kovra::platform {

// The opener the programs hand to NIMB_CDiskDrive. Absolute paths are opened as they are (a block device
// or an image file); "0", "1"... name the system's physical disks in listing order; volume letters are a
// Windows name and are refused here with a message.
OpenedDevice OpenDeviceReadOnly(const std::u16string& name);
BlockDeviceOpener DefaultOpener();

// The physical disks that the drive numbers "0", "1"... name, in that order (device paths).
std::vector<std::string> PhysicalDrivePaths();

// Wraps a descriptor that something with more rights opened read-only for us (a block device or an image
// file). Takes ownership of `fd` (closed on failure too); `path` is only used in messages and to tell a
// partition from a whole disk. A descriptor open for writing is refused: sources are read, never written.
OpenedDevice OpenDescriptorReadOnly(int fd, const std::string& path);

// True when the process runs with the rights of the superuser.
bool RunningAsRoot();

// Would writing into `folder` write onto the medium named `source`? True when `folder` (or its nearest
// existing parent, reached through any bind mount) lies on a file system whose bytes are the source's:
// the source device itself, a partition of the source disk, or a loop device (or a partition of one)
// whose backing file is the source image, or lies on the source in turn. A folder beside the backing file
// of a loop device that is the source is not on the source. `sysBlockRoot` is where the
// kernel's /sys/dev/block is (tests pass a fake tree).
bool FolderLiesOnSource(const std::string& folder, const std::u16string& source,
                        const std::string& sysDevBlockRoot = "/sys/dev/block");

}  // namespace kovra::platform
