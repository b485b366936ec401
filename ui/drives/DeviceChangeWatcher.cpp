/*
 * Both ways of noticing a change end in Changed(), which restarts a single-shot timer, so
 * devicesChanged goes out once m_nSettleMs pass without another change. The constructor settles on
 * one source: the monitor's descriptor if it is active, else a timer that compares snapshots.
 */
#include "ui/drives/DeviceChangeWatcher.h"

#include <QSocketNotifier>

#include "platform/DeviceMonitor.h"

namespace kovra::ui {

CDeviceChangeWatcher::CDeviceChangeWatcher(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
  m_settleTimer.setSingleShot(true);
  m_settleTimer.setInterval(m_options.m_nSettleMs);
  connect(&m_settleTimer, &QTimer::timeout, this, &CDeviceChangeWatcher::devicesChanged);
  if (m_options.m_bUseEvents) {
    m_pMonitor = std::make_unique<platform::CBlockDeviceMonitor>();
    if (m_pMonitor->IsActive()) {
      m_pNotifier = new QSocketNotifier(m_pMonitor->Descriptor(), QSocketNotifier::Read, this);
      connect(m_pNotifier, &QSocketNotifier::activated, this, [this] {
        if (m_pMonitor->ReadEvents()) Changed();
      });
      return;
    }
    m_pMonitor.reset();
  }
  // The baseline is taken before polling starts, so drives already present do not count as a
  // change.
  m_strSnapshot = platform::BlockDeviceSnapshot(m_options.m_strSysBlock);
  m_pollTimer.setInterval(m_options.m_nPollMs);
  connect(&m_pollTimer, &QTimer::timeout, this, &CDeviceChangeWatcher::Poll);
  m_pollTimer.start();
}

// Defined here because deleting the monitor needs its complete type, which the header only
// forward-declares.
CDeviceChangeWatcher::~CDeviceChangeWatcher() = default;

// Starting a running timer restarts it: with 400 ms, changes at 0, 100 and 300 ms give one signal
// at about 700 ms.
void CDeviceChangeWatcher::Changed() { m_settleTimer.start(); }

void CDeviceChangeWatcher::Poll() {
  std::string snapshot = platform::BlockDeviceSnapshot(m_options.m_strSysBlock);
  if (snapshot == m_strSnapshot) return;
  m_strSnapshot = std::move(snapshot);
  Changed();
}

}  // namespace kovra::ui
