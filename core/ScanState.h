#pragma once
// The state word and progress shared between the scan worker and the user interface.
#include <atomic>
#include <cstdint>

namespace kovra {

enum : uint32_t {
  kStateIdle = 0,
  kStateStopped = 1,          // a worker has seen the cancel request
  kStateScanning = 3,
  kStateCancelRequested = 4,
};

struct ScanState {
  std::atomic<uint32_t> m_nState{kStateIdle};
  std::atomic<uint64_t> m_nProgressDone{0};   // units done (carving: 512-byte sectors passed)
  std::atomic<uint64_t> m_nProgressTotal{0};  // units in all
  std::atomic<uint64_t> m_nFound{0};          // files found so far
  // The check of the finds after a Lost Recovery scan (core/ConditionCheck.h): finds checked and to check.
  std::atomic<uint64_t> m_nCheckDone{0};
  std::atomic<uint64_t> m_nCheckTotal{0};

  // Set by the user interface while it asks whether to cancel; the worker waits at its next check until
  // it is cleared (a pause flag, never an OS-level thread suspend).
  std::atomic<bool> m_bPaused{false};

  // Called by the user-interface thread.
  void Pause() { m_bPaused.store(true, std::memory_order_release); }
  void Resume() {
    m_bPaused.store(false, std::memory_order_release);
    m_bPaused.notify_all();
  }

  // True when a cancel was requested or seen; marks it seen (1). Long loops call this at their checks.
  // While the user interface has paused the scan, waits here until it resumes.
  bool CheckCancel() {
    if (m_bPaused.load(std::memory_order_relaxed)) [[unlikely]]
      m_bPaused.wait(true, std::memory_order_acquire);
    const uint32_t s = m_nState.load(std::memory_order_relaxed);
    if (s == kStateCancelRequested || s == kStateStopped) {
      m_nState.store(kStateStopped, std::memory_order_relaxed);
      return true;
    }
    return false;
  }
};

// Seconds left of a scan that is `fraction` (0..1) done after `seconds`, at the rate since it stood at
// `firstFraction` (a continued scan starts part done); negative while it is too early for the rate to mean
// anything, and once it is done.
inline double EstimateSecondsLeft(double firstFraction, double fraction, double seconds) {
  const double since = fraction - (firstFraction > 0 ? firstFraction : 0.0);
  if (since < 0.01 || seconds < 2.0 || fraction >= 1.0) return -1;
  return seconds * (1.0 - fraction) / since;
}

// Process-wide; created by the programs (cli/, ui/).
extern ScanState* g_pScanState;

}  // namespace kovra
