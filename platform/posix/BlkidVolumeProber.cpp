// Volume facts through libblkid's low-level probe, on a descriptor opened O_RDONLY.
#include "platform/posix/BlkidVolumeProber.h"
#include "platform/DriveDiscovery.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace kovra::platform {
namespace {

// Drops the separators of a UUID, so "ABCD-1234" becomes "ABCD1234" and can be cut by digit
// position.
std::string HexDigits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  return digits;
}

// Copies the value out, since the probe owns the memory behind `data`; a value the probe lacks
// gives an empty string.
std::string LookupValue(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data) return {};
  // The length libblkid reports can count the terminating zero, which would make comparisons such
  // as type == "vfat" fail.
  std::string value(data, length);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

}  // namespace

VolumeFacts FactsFromProbeValues(const std::string& type, const std::string& version, const std::string& label,
                                 const std::string& uuid) {
  VolumeFacts facts;
  if (type.empty()) return facts;
  facts.m_bFound = true;
  facts.m_strLabel = label;
  if (type == "vfat") facts.m_strFileSystem = version == "FAT32" ? "FAT32" : "FAT";
  else if (type == "ntfs") facts.m_strFileSystem = "NTFS";
  else if (type == "exfat") facts.m_strFileSystem = "exFAT";
  else facts.m_strFileSystem = type;

  const std::string digits = HexDigits(uuid);
  if (digits.size() >= 8) {
    // For NTFS, "0123456789ABCDEF" yields "89ABCDEF". Either way `part` is exactly eight hex
    // digits, so stoul neither throws nor exceeds 32 bits.
    const std::string part = type == "ntfs" && digits.size() == 16 ? digits.substr(8) : digits.substr(0, 8);
    facts.m_nVolumeSerial = uint32_t(std::stoul(part, nullptr, 16));
    facts.m_bHasSerial = true;
  }
  return facts;
}

// A failed open, setup or probe gives default facts, the same result as a volume with no
// recognised file system.
VolumeFacts CBlkidVolumeProber::Probe(const std::string& path, uint64_t offset, uint64_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  VolumeFacts facts;
  if (blkid_probe probe = blkid_new_probe()) {
    if (blkid_probe_set_device(probe, fd, blkid_loff_t(offset), blkid_loff_t(size)) == 0) {
      blkid_probe_enable_superblocks(probe, 1);
      blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID |
                                                   BLKID_SUBLKS_VERSION);
      blkid_probe_enable_partitions(probe, 0);
      // Any answer but 0 leaves the facts empty: nothing found, an error, or conflicting
      // signatures that safeprobe refuses to choose between.
      if (blkid_do_safeprobe(probe) == 0)
        facts = FactsFromProbeValues(LookupValue(probe, "TYPE"), LookupValue(probe, "VERSION"),
                                     LookupValue(probe, "LABEL"), LookupValue(probe, "UUID"));
    }
    // The probe only borrows `fd`, so closing it stays this function's job.
    blkid_free_probe(probe);
  }
  ::close(fd);
  return facts;
}

std::string VolumeProbeLibraryVersion() {
  const char* version = nullptr;
  blkid_get_library_version(&version, nullptr);
  return version ? version : "unknown";
}

}  // namespace kovra::platform
