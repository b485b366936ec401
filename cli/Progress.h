#pragma once
// Progress display for scans: a bar with percentage, rate and elapsed time on a terminal, plain lines
// every few seconds otherwise. Drawn on stderr so that stdout stays clean for --json.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/ScanObserver.h"

namespace kovra::cli {

class CProgressPrinter : public IScanObserver {
 public:
  // `unitBytes`: bytes per progress unit (512 for carving), 0 when the units are not bytes.
  CProgressPrinter(std::string label, uint64_t unitBytes);
  void OnScanProgress(const ScanState& state) override;
  void OnScanPercent(uint32_t percent) override;
  void OnScanFinished() override;

 private:
  void Draw(double fraction, uint64_t doneUnits, bool force);

  std::string m_strLabel;
  uint64_t m_nUnitBytes;
  bool m_bTerminal;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
  bool m_bDrawn = false;
  double m_dLastFraction = 0;
  uint64_t m_nLastDone = 0;
};

// Ctrl-C asks the running scan to stop (state word 4); a second Ctrl-C ends the program.
void InstallInterruptHandler(ScanState* state);
void RemoveInterruptHandler();

}  // namespace kovra::cli
