#pragma once
// What a disk image file (or a disk opened by its device path) adds to the drive list.
#include <string>
#include <vector>

#include "core/BlockDevice.h"
#include "core/CarvingEngine.h"
#include "core/DriveDiscovery.h"
#include "session/DriveList.h"

namespace kovra {

struct DiskImageListing {
  std::vector<DriveListEntry> m_volumes;   // its partitions; or the whole image when it holds one volume
  std::vector<DriveListEntry> m_physical;  // Lost Recovery: the whole image, read as a physical drive
  std::vector<std::string> m_problems;     // damage found in its partition table, one sentence each
};

// Opens `path` read-only through `opener` and lists it for `method`: each partition of its partition table
// as a volume (facts from `prober`, may be null); an image without a partition table as one volume when a
// file system is recognised at its start (by `prober`, else by the boot-sector tests of volume detection); and for Lost Recovery the whole image as a physical drive named
// after the file. Returns false with the reason in `error` when the image cannot be opened, or when it holds
// nothing that the method can scan (Deleted Recovery on an image without any volume).
bool ListDiskImage(const std::u16string& path, RecoveryMethod method, const BlockDeviceOpener& opener,
                   IVolumeProber* prober, DiskImageListing& out, std::string& error);

}  // namespace kovra
