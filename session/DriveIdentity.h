#pragma once
// The identity of the system's drives and volumes for the scan-info file, from drive discovery: a physical
// drive is known by the serial number the drive list reports for it, a volume by its volume serial. A
// medium that discovery does not list (a disk image, a partition inside one) keeps the identity read from
// its own bytes (CMediumFingerprint).
#include "core/DriveDiscovery.h"
#include "session/ScanInfoIdentity.h"

namespace kovra {

class CSystemMediumIdentity final : public IMediumIdentity {
 public:
  explicit CSystemMediumIdentity(IDriveDiscovery& discovery) : m_discovery(discovery) {}

  // A listed physical drive (matched by its device node, the name the drive was opened with): the
  // serial number discovery reports, empty when it reports none (such a drive cannot be saved). Anything
  // else: the medium's fingerprint.
  std::u16string DriveSerial(NIMB_CDiskDrive& drive) override;
  // A listed volume opened whole (its device node): the volume serial discovery reads; a volume inside a
  // medium (m_nVolumeStartSector set, or a window over an image), or one without a serial: the fingerprint.
  std::optional<uint32_t> VolumeSerial(NIMB_CDiskDrive& drive) override;

 private:
  IDriveDiscovery& m_discovery;
  CMediumFingerprint m_fingerprint;
};

}  // namespace kovra
