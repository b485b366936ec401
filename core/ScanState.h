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

  // True when a cancel was requested or seen; marks it seen (1). Long loops call this at their checks.
  bool CheckCancel() {
    const uint32_t s = m_nState.load(std::memory_order_relaxed);
    if (s == kStateCancelRequested || s == kStateStopped) {
      m_nState.store(kStateStopped, std::memory_order_relaxed);
      return true;
    }
    return false;
  }
};

// Process-wide; created by the programs (cli/, ui/).
extern ScanState* g_pScanState;

}  // namespace kovra
