#pragma once
// File-system facts of volumes through libblkid, read-only.
#include <memory>
#include <string>

#include "core/DriveDiscovery.h"

namespace kovra::platform {

// The facts for what libblkid (or the udev database, which stores libblkid's answers) says of a volume:
// TYPE "vfat" with VERSION "FAT32" is "FAT32", with "FAT12"/"FAT16" (or none) "FAT"; "ntfs" is "NTFS";
// "exfat" is "exFAT"; any other type keeps the system's name. The volume serial is the 32-bit number of the
// UUID: FAT and exFAT "ABCD-1234" give 0xABCD1234; NTFS (64-bit serial, 16 hex digits) gives its low
// 32 bits, as Windows reports it; any other UUID gives its first eight hex digits. An empty type means
// nothing was recognised.
VolumeFacts FactsFromProbeValues(const std::string& type, const std::string& version, const std::string& label,
                                 const std::string& uuid);

class CBlkidVolumeProber final : public IVolumeProber {
 public:
  VolumeFacts Probe(const std::string& path, uint64_t offset, uint64_t size) override;
};

}  // namespace kovra::platform
