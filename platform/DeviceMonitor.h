#pragma once
// Notice of block devices arriving and leaving (a USB stick plugged in, a card put into a reader).
#include <memory>
#include <string>

namespace kovra::platform {

// Device events of the system's device manager (libudev). Not thread-safe; use it from one thread.
class CBlockDeviceMonitor {
 public:
  CBlockDeviceMonitor();
  ~CBlockDeviceMonitor();
  CBlockDeviceMonitor(const CBlockDeviceMonitor&) = delete;
  CBlockDeviceMonitor& operator=(const CBlockDeviceMonitor&) = delete;

  // False when device events cannot be received here (no device manager running, as in most containers);
  // callers then poll BlockDeviceSnapshot instead.
  bool IsActive() const;
  // Becomes readable when events wait; -1 when not active. Owned by the monitor.
  int Descriptor() const;
  // Reads every waiting event without blocking. True when one of them is a block device arriving or
  // leaving, or a medium inserted into or removed from a drive.
  bool ReadEvents();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// A text that describes the system's block devices (names and sizes of the entries below `sysBlockRoot`
// and of their partitions) and changes when a device arrives or leaves or a medium is inserted. For
// polling where device events are not available; cheap enough to call every few seconds.
std::string BlockDeviceSnapshot(const std::string& sysBlockRoot = "/sys/block");

}  // namespace kovra::platform
