#pragma once
// How the scan worker reports. The GUI implements it by posting its window messages, the CLI by drawing
// a progress bar, tests by recording. Called on the worker thread, synchronously; implementations must
// not touch the result tree or the device.
#include <cstdint>

#include "core/ScanState.h"

namespace kovra {

class IScanObserver {
 public:
  virtual ~IScanObserver() = default;
  // The progress fields of `state` changed (once per carving chunk).
  virtual void OnScanProgress(const ScanState& state) = 0;
  // A percentage reported directly (file-system scans).
  virtual void OnScanPercent(uint32_t percent) = 0;
  // The check of the finds that follows a carving scan has checked `done` of `total` finds (about every
  // 100 ms, and once at its end). Nothing to do by default.
  virtual void OnCheckProgress(uint64_t done, uint64_t total) {
    (void)done;
    (void)total;
  }
  // The worker has ended; the result tree is complete.
  virtual void OnScanFinished() = 0;
};

}  // namespace kovra
