/*
 * Both lookups ask discovery only when VolumeRangeOf finds no range, since a volume inside a
 * medium shares its device name with the whole.
 */
#include "session/DriveIdentity.h"

#include "core/bytes/Utf16.h"
#include "session/DriveOpen.h"

namespace kovra {

std::u16string CSystemMediumIdentity::DriveSerial(NIMB_CDiskDrive& drive) {
  const std::string name = Utf16ToUtf8(drive.m_strDeviceName);
  if (!VolumeRangeOf(drive)) {
    // A match ends the search even with an empty serial.
    for (const DiscoveredDisk& disk : m_discovery.PhysicalDrives())
      if (disk.m_strDeviceNode == name) return Utf8ToUtf16(disk.m_strSerial);
  }
  return m_fingerprint.DriveSerial(drive);
}

std::optional<uint32_t> CSystemMediumIdentity::VolumeSerial(NIMB_CDiskDrive& drive) {
  const std::string name = Utf16ToUtf8(drive.m_strDeviceName);
  if (!VolumeRangeOf(drive)) {
    // A match without a serial falls through to the fingerprint.
    for (const DiscoveredVolume& volume : m_discovery.LogicalDrives())
      if (volume.m_strDeviceNode == name && volume.m_facts.m_bHasSerial) return volume.m_facts.m_nVolumeSerial;
  }
  return m_fingerprint.VolumeSerial(drive);
}

}  // namespace kovra
