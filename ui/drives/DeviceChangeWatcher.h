#pragma once
// Tells the drive page that a drive arrived or went away: from the system's device events where they are
// available, else by polling the kernel's list of block devices. A burst of events (a disk and its
// partitions) becomes one signal once the system has been quiet for a moment.
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

class QSocketNotifier;

namespace kovra::platform {
class CBlockDeviceMonitor;
}

namespace kovra::ui {

class CDeviceChangeWatcher final : public QObject {
  Q_OBJECT
 public:
  struct Options {
    bool m_bUseEvents = true;                 // false: always poll (tests)
    std::string m_strSysBlock = "/sys/block";  // what polling reads
    int m_nPollMs = 2000;
    int m_nSettleMs = 400;                    // quiet time before the signal
  };
  explicit CDeviceChangeWatcher(QObject* parent = nullptr) : CDeviceChangeWatcher(Options{}, parent) {}
  CDeviceChangeWatcher(Options options, QObject* parent = nullptr);
  ~CDeviceChangeWatcher() override;

  bool UsesEvents() const { return m_pNotifier != nullptr; }

 signals:
  void devicesChanged();

 private:
  void Changed();
  void Poll();

  Options m_options;
  std::unique_ptr<platform::CBlockDeviceMonitor> m_pMonitor;
  QSocketNotifier* m_pNotifier = nullptr;
  QTimer m_pollTimer;
  QTimer m_settleTimer;
  std::string m_strSnapshot;
};

}  // namespace kovra::ui
