// Block device events through libudev, and a sysfs snapshot for polling.
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/DeviceMonitor.h"

namespace kovra::platform {

struct CBlockDeviceMonitor::Impl {
  udev* m_pUdev = nullptr;
  udev_monitor* m_pMonitor = nullptr;
};

CBlockDeviceMonitor::CBlockDeviceMonitor() : m_pImpl(std::make_unique<Impl>()) {
  // Events come from the device manager after it has set the device up (its nodes exist and its database
  // entry is written), so a listing that follows sees the device whole. Without a running manager nothing
  // would ever arrive: stay inactive and let the caller poll.
  if (::access("/run/udev/control", F_OK) != 0) return;
  m_pImpl->m_pUdev = udev_new();
  if (!m_pImpl->m_pUdev) return;
  m_pImpl->m_pMonitor = udev_monitor_new_from_netlink(m_pImpl->m_pUdev, "udev");
  if (!m_pImpl->m_pMonitor || udev_monitor_filter_add_match_subsystem_devtype(m_pImpl->m_pMonitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(m_pImpl->m_pMonitor) < 0) {
    if (m_pImpl->m_pMonitor) udev_monitor_unref(m_pImpl->m_pMonitor);
    m_pImpl->m_pMonitor = nullptr;
  }
}

CBlockDeviceMonitor::~CBlockDeviceMonitor() {
  if (m_pImpl->m_pMonitor) udev_monitor_unref(m_pImpl->m_pMonitor);
  if (m_pImpl->m_pUdev) udev_unref(m_pImpl->m_pUdev);
}

bool CBlockDeviceMonitor::IsActive() const { return m_pImpl->m_pMonitor != nullptr; }

int CBlockDeviceMonitor::Descriptor() const {
  return m_pImpl->m_pMonitor ? udev_monitor_get_fd(m_pImpl->m_pMonitor) : -1;
}

bool CBlockDeviceMonitor::ReadEvents() {
  if (!m_pImpl->m_pMonitor) return false;
  bool relevant = false;
  // The monitor's socket is non-blocking: receive_device answers null once the queue is empty. Bounded so
  // that an event storm cannot hold the caller.
  for (int i = 0; i < 1024; ++i) {
    udev_device* device = udev_monitor_receive_device(m_pImpl->m_pMonitor);
    if (!device) break;
    const char* action = udev_device_get_action(device);
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) relevant = true;
    if (action && std::strcmp(action, "change") == 0) {
      const char* media = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
      if (media && std::strcmp(media, "1") == 0) relevant = true;
    }
    udev_device_unref(device);
  }
  return relevant;
}

std::string BlockDeviceSnapshot(const std::string& sysBlockRoot) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  auto sizeOf = [](const fs::path& folder) {
    std::ifstream in(folder / "size");
    std::string size;
    in >> size;
    return size;
  };
  for (fs::directory_iterator it(sysBlockRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path disk = it->path();
    lines.push_back(disk.filename().string() + " " + sizeOf(disk));
    // Partitions are the sub-folders that have a "partition" attribute; bounded by the folder's size.
    std::error_code ec2;
    for (fs::directory_iterator part(disk, ec2), partEnd; !ec2 && part != partEnd; part.increment(ec2))
      if (std::error_code ec3; fs::exists(part->path() / "partition", ec3))
        lines.push_back(part->path().filename().string() + " " + sizeOf(part->path()));
  }
  std::sort(lines.begin(), lines.end());
  std::string snapshot;
  for (const std::string& line : lines) snapshot += line + "\n";
  return snapshot;
}

}  // namespace kovra::platform
