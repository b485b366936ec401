#pragma once
// How the desktop program opens a drive without running as root: it tries the device itself, and when the
// system refuses, asks the disk service (UDisks2, over the system bus) for a read-only descriptor; the
// desktop then shows its own password prompt. As root it opens directly. Every path is read-only.
#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

#include "core/BlockDevice.h"

namespace kovra::ui {

// Hands out read-only descriptors of block devices that the program may not open itself.
class IDescriptorBroker {
 public:
  virtual ~IDescriptorBroker() = default;
  struct Answer {
    int m_nFd = -1;          // the caller owns it; -1 on failure
    std::string m_strError;  // on failure: why, as a clause for the user ("the request was not authorised")
  };
  // May wait for the user to answer a password prompt; call it from the user-interface thread, which keeps
  // painting meanwhile.
  virtual Answer OpenReadOnly(const std::string& devicePath) = 0;
};

// The broker of the UDisks2 disk service: Block.OpenDevice with mode "r" (Block.OpenForBackup where the
// service is older), with interactive authorisation allowed. The object of the device is found through
// Manager.ResolveDevice, or from the device's name where the service lacks that call.
class CUDisksBroker final : public IDescriptorBroker {
 public:
  // `timeoutMs` bounds the wait, password prompt included.
  explicit CUDisksBroker(QDBusConnection bus = QDBusConnection::systemBus(), int timeoutMs = 5 * 60 * 1000);
  Answer OpenReadOnly(const std::string& devicePath) override;

 private:
  QDBusConnection m_bus;
  int m_nTimeoutMs;
};

// The parts of the desktop opener, replaceable by tests.
struct DesktopOpenerParts {
  bool m_bRoot = false;
  BlockDeviceOpener m_fnDirect;                   // opens the device itself (sources::DefaultSourceOpener)
  std::shared_ptr<IDescriptorBroker> m_pBroker;   // null: no service to ask
  // Wraps a handed-over descriptor (platform::OpenDescriptorReadOnly); owns the descriptor.
  std::function<OpenedDevice(int fd, const std::string& path)> m_fnWrap;
};

// An opener for NIMB_CDiskDrive: opens directly; when that is refused for lack of rights and the program
// is not root, asks the broker for a device path. On failure the error says why and what to do, for a
// message box.
BlockDeviceOpener MakeDesktopOpener(DesktopOpenerParts parts);

// The program's opener: the system's device access (disk images included) and the UDisks2 broker on the
// system bus.
BlockDeviceOpener DesktopOpener();

}  // namespace kovra::ui
