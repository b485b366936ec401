#pragma once
// Progress display for scans: a bar with percentage, rate and elapsed time on a terminal, plain lines
// every few seconds otherwise. Drawn on stderr so that stdout stays clean for --json.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/ScanObserver.h"

namespace kovra::cli {

// How progress is shown: a bar on a terminal or lines every few seconds otherwise (Auto), not at all
// (--quiet), or one JSON object per line and second for scripts and front ends (--progress=json), e.g.
// {"phase":"Scanning","percent":42,"done":123456,"elapsed":3.0,"found":12,"remaining":4.1}. "found" (files
// found so far) is there for carving; "remaining" (seconds, estimated from the rate so far) once the
// estimate means something. The phase's last line adds "finished":true when it ran to its end, or
// "finished":false,"interrupted":true when a Ctrl-C (or SIGTERM) stopped it.
enum class ProgressStyle { Auto, None, Json };
void SetProgressStyle(ProgressStyle style);

class CProgressPrinter : public IScanObserver {
 public:
  // `unitBytes`: bytes per progress unit (512 for carving), 0 when the units are not bytes. `finds`: the
  // scan's state, whose files found so far (ScanState::m_nFound) are shown (null: none are).
  CProgressPrinter(std::string label, uint64_t unitBytes, const ScanState* finds = nullptr);
  void OnScanProgress(const ScanState& state) override;
  void OnScanPercent(uint32_t percent) override;
  // The check of the finds after the scan: its own line ("Checking"), or JSON objects with "phase":
  // "Checking", "done" and "total" in finds.
  void OnCheckProgress(uint64_t done, uint64_t total) override;
  void OnScanFinished() override;

 private:
  void Draw(double fraction, uint64_t doneUnits, bool force);
  // Seconds left at `fraction` done after `seconds`, at the rate since the first report (a continued scan
  // starts part done); negative while no estimate can be made.
  double SecondsLeft(double fraction, double seconds) const;

  std::string m_strLabel;
  uint64_t m_nUnitBytes;
  bool m_bTerminal;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
  bool m_bDrawn = false;
  double m_dLastFraction = 0;
  uint64_t m_nLastDone = 0;
  const ScanState* m_pFinds;
  double m_dFirstFraction = -1;  // at the first report
  uint64_t m_nFound = 0;
  bool m_bChecking = false;  // the check of the finds has begun; the scan's own line is done
};

// Ctrl-C (and SIGTERM) for the whole life of a command that scans or recovers: it never ends the program.
// While a long step runs (a CInterruptScope is alive) it asks that step to stop (state word 4); otherwise
// it is remembered, and the next long step starts stopped. Whatever was found is still listed and saved,
// and the command ends with exit code 4.
void InstallInterruptHandling();
// True once a Ctrl-C arrived.
bool WasInterrupted();

class CInterruptScope {
 public:
  explicit CInterruptScope(ScanState& state);
  ~CInterruptScope();
  CInterruptScope(const CInterruptScope&) = delete;
  CInterruptScope& operator=(const CInterruptScope&) = delete;
};

// For the tests of the interrupt windows: raises SIGINT when the environment variable
// KOVRA_TEST_INTERRUPT names `phase` ("scan", "save", "recover"); only the first time. "PHASE:TERM" raises
// SIGTERM instead; "PHASE@N" waits until `done` (the progress, in bytes for a recovery) reaches N.
void TestInterruptPoint(const char* phase, uint64_t done = 0);

}  // namespace kovra::cli
