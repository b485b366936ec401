#pragma once
// Drive discovery on Linux: whole disks and their partitions from sysfs (/sys/block), serial numbers and
// file-system facts from the udev database (/run/udev/data) where the kernel has none, file-system facts
// from a volume prober (libblkid) where the device can be read. Nothing here needs root: a device the
// caller may not open is described from the udev database instead, and failing that, by the file-system
// type of the mount table when it is mounted (type only: no label, no serial).
#include <memory>
#include <string>

#include "core/DriveDiscovery.h"

namespace kovra::platform {

// Where the system's trees are; tests point these into a fake tree.
struct SysfsRoots {
  std::string m_strSysBlock = "/sys/block";
  std::string m_strUdevData = "/run/udev/data";
  std::string m_strDev = "/dev";
  std::string m_strMounts = "/proc/self/mounts";
};

class CSysfsDriveDiscovery final : public IDriveDiscovery {
 public:
  // `prober` null: libblkid.
  explicit CSysfsDriveDiscovery(SysfsRoots roots = {}, std::unique_ptr<IVolumeProber> prober = nullptr);

  // Disks: /sys/block entries that have a device behind them, except loop devices, RAM disks and optical
  // drives. Caption from device/vendor and device/model (device/name for cards); serial from udev
  // (ID_SERIAL_SHORT, then ID_SERIAL), else sysfs (serial, device/serial, device/vpd_pg80); size from
  // "size" (512-byte units); sector size from queue/logical_block_size; removable from "removable".
  std::vector<DiscoveredDisk> PhysicalDrives() override;
  // Volumes: every partition of a disk (except extended-partition containers, which the kernel shows as
  // 1 KiB), and a disk without partitions that holds a file system (device-mapper and software RAID
  // devices included). Type from the disk: removable, optical (sr*, SCSI type 5) or fixed.
  std::vector<DiscoveredVolume> LogicalDrives() override;
  IVolumeProber& Prober() override { return *m_pProber; }

 private:
  SysfsRoots m_roots;
  std::unique_ptr<IVolumeProber> m_pProber;
};

}  // namespace kovra::platform
