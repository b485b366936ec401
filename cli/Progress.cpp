/*
 * Reports a long step on stderr as a redrawn bar, plain lines or JSON lines, and turns SIGINT and
 * SIGTERM into a cancel request. The progress callbacks keep the latest fraction and pass it to
 * Draw, which limits output by time; the first OnCheckProgress closes the scan's output and
 * restarts the clock. The signal handler just stores flags, and the work stops where the state is
 * read. A CInterruptScope must be alive for a signal to reach a ScanState at once.
 */
#include "cli/Progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kovra::cli {
namespace {

std::atomic<ScanState*> g_pInterruptTarget{nullptr};
// Stays set for the rest of the process once a signal came, so WasInterrupted also answers after
// the step has ended.
volatile std::sig_atomic_t g_bInterrupted = 0;
volatile std::sig_atomic_t g_bPending = 0;  // arrived while no long step ran
ProgressStyle g_nStyle = ProgressStyle::Auto;

// May run between any two instructions, so it does nothing but lock-free stores: no printing,
// allocation or locking.
void OnInterrupt(int) {
  g_bInterrupted = 1;
  if (ScanState* s = g_pInterruptTarget.load()) s->m_nState.store(kStateCancelRequested);
  else g_bPending = 1;
}

std::string Elapsed(std::chrono::steady_clock::duration d) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char buf[32];
  // 3725 seconds give 01:02:05. Hours do not wrap at 24.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

}  // namespace

void SetProgressStyle(ProgressStyle style) { g_nStyle = style; }

CProgressPrinter::CProgressPrinter(std::string label, uint64_t unitBytes, const ScanState* finds)
    : m_strLabel(std::move(label)),
      m_nUnitBytes(unitBytes),
      m_bTerminal(::isatty(STDERR_FILENO) != 0),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start),
      m_pFinds(finds) {}

double CProgressPrinter::SecondsLeft(double fraction, double seconds) const {
  // The fraction at the first report goes along, since a step need not start at zero. A negative
  // result means no estimate, and Draw then leaves the time out.
  return EstimateSecondsLeft(m_dFirstFraction, fraction, seconds);
}

void CProgressPrinter::OnScanProgress(const ScanState& state) {
  TestInterruptPoint(m_strLabel == "Recovering" ? "recover" : "scan", state.m_nProgressDone.load());
  const uint64_t total = state.m_nProgressTotal.load();
  const uint64_t done = state.m_nProgressDone.load();
  // A total of zero counts as no progress and avoids a division by zero; done beyond total is held
  // at 1.
  m_dLastFraction = total ? std::min(1.0, double(done) / double(total)) : 0.0;
  // A negative value marks that no report has come yet.
  if (m_dFirstFraction < 0) m_dFirstFraction = m_dLastFraction;
  m_nLastDone = done;
  Draw(m_dLastFraction, done, false);
}

void CProgressPrinter::OnScanPercent(uint32_t percent) {
  TestInterruptPoint("scan");
  m_dLastFraction = std::min(100u, percent) / 100.0;
  if (m_dFirstFraction < 0) m_dFirstFraction = m_dLastFraction;
  Draw(m_dLastFraction, 0, false);
}

void CProgressPrinter::OnCheckProgress(uint64_t done, uint64_t total) {
  if (g_nStyle == ProgressStyle::None || total == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!m_bChecking) {
    // The scan's last line is forced out before the first check line. The clock then restarts, so
    // the elapsed time printed from here on covers the checking alone.
    Draw(m_dLastFraction, m_nLastDone, true);
    if (m_bTerminal && g_nStyle == ProgressStyle::Auto) std::fputc('\n', stderr);
    m_bChecking = true;
    // The report with done == total is exempt from the time limit, so the closing line is printed
    // however soon it follows the one before.
    m_start = now;
  } else if (done < total && now - m_lastDraw < (g_nStyle == ProgressStyle::Json || !m_bTerminal
                                                      ? std::chrono::milliseconds(1000)
                                                      : std::chrono::milliseconds(200))) {
    return;
  }
  m_lastDraw = now;
  // Truncated, not rounded: 199 of 200 shows 99, so 100 appears just when everything is done.
  const int percent = int(double(done) * 100.0 / double(total));
  const double elapsed = std::chrono::duration<double>(now - m_start).count();
  if (g_nStyle == ProgressStyle::Json)
    std::fprintf(stderr, "{\"phase\":\"Checking\",\"percent\":%d,\"done\":%llu,\"total\":%llu,\"elapsed\":%.1f%s}\n",
                 percent, (unsigned long long)done, (unsigned long long)total, elapsed,
                 done == total ? ",\"finished\":true" : "");
  else if (m_bTerminal)
    std::fprintf(stderr, "\rChecking the files found: %llu of %llu (%d%%) ", (unsigned long long)done,
                 (unsigned long long)total, percent);
  else
    std::fprintf(stderr, "Checking the files found: %llu of %llu (%d%%)\n", (unsigned long long)done,
                 (unsigned long long)total, percent);
  std::fflush(stderr);
}

void CProgressPrinter::OnScanFinished() {
  // Once checking has begun, OnCheckProgress has already drawn the scan's last line, and another
  // would repeat it.
  if (!m_bChecking) Draw(m_dLastFraction, m_nLastDone, true);
  if (m_bTerminal && g_nStyle == ProgressStyle::Auto) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void CProgressPrinter::Draw(double fraction, uint64_t doneUnits, bool force) {
  if (g_nStyle == ProgressStyle::None) return;
  const auto now = std::chrono::steady_clock::now();
  // Relaxed order is enough, as the count is just displayed and no other data is read on the
  // strength of it.
  if (m_pFinds) m_nFound = m_pFinds->m_nFound.load(std::memory_order_relaxed);
  if (g_nStyle == ProgressStyle::Json) {
    // m_bDrawn lets the first call print without waiting; `force` does the same for the last.
    if (!force && m_bDrawn && now - m_lastDraw < std::chrono::seconds(1)) return;
    m_lastDraw = now;
    m_bDrawn = true;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    std::string extra;
    if (m_pFinds) extra += ",\"found\":" + std::to_string(m_nFound);
    if (const double left = SecondsLeft(fraction, elapsed); left >= 0 && !force) {
      char text[48];
      std::snprintf(text, sizeof text, ",\"remaining\":%.1f", left);
      extra += text;
    }
    // The last line: the phase ran to its end, or a Ctrl-C (or SIGTERM) stopped it.
    const char* end = !force ? "" : WasInterrupted() ? ",\"finished\":false,\"interrupted\":true" : ",\"finished\":true";
    std::fprintf(stderr, "{\"phase\":\"%s\",\"percent\":%d,\"done\":%llu,\"elapsed\":%.1f%s%s}\n",
                 m_strLabel.c_str(), int(fraction * 100.0),
                 (unsigned long long)(m_nUnitBytes ? doneUnits * m_nUnitBytes : doneUnits), elapsed, extra.c_str(), end);
    std::fflush(stderr);
    return;
  }
  // A terminal line is redrawn in place, while redirected output gains a line each time and is
  // therefore written less often.
  const auto every = m_bTerminal ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000);
  if (!force && m_bDrawn && now - m_lastDraw < every) return;
  m_lastDraw = now;
  m_bDrawn = true;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  std::string rate;
  // In decimal megabytes: 50000 units of 512 bytes in 2 seconds are 25.6 MB, shown as 12.8 MB/s. A
  // unit size of zero means the units are not bytes, so no rate is shown.
  if (m_nUnitBytes && seconds > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB/s", double(doneUnits) * double(m_nUnitBytes) / 1e6 / seconds);
    rate = buf;
  }
  const int percent = int(fraction * 100.0);
  std::string found, left;
  if (m_pFinds) found = std::to_string(m_nFound) + (m_nFound == 1 ? " file" : " files") + " found";
  // Adding 0.5 rounds to the nearest second: 89.6 becomes 00:01:30.
  if (const double s = SecondsLeft(fraction, seconds); s >= 0 && !force)
    left = Elapsed(std::chrono::seconds(int64_t(s + 0.5))) + " left";
  if (m_bTerminal) {
    constexpr int kWidth = 30;
    // The fraction must lie in 0 to 1, since a negative one would turn into a huge size below.
    // 0.37 gives 11 '#', and resize fills up to 30 with dots.
    const int filled = int(fraction * kWidth);
    std::string bar(size_t(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%  %s  %s  %s  %s ", m_strLabel.c_str(), bar.c_str(), percent, rate.c_str(),
                 Elapsed(now - m_start).c_str(), found.c_str(), left.c_str());
  } else {
    std::fprintf(stderr, "%s: %d%%  %s  elapsed %s%s%s%s%s\n", m_strLabel.c_str(), percent, rate.c_str(),
                 Elapsed(now - m_start).c_str(), found.empty() ? "" : ", ", found.c_str(), left.empty() ? "" : ", ",
                 left.c_str());
  }
  std::fflush(stderr);
}

void InstallInterruptHandling() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume where the system allows it, so a signal during a read does not
  // surface as a read error.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool WasInterrupted() { return g_bInterrupted != 0; }

CInterruptScope::CInterruptScope(ScanState& state) {
  // The target is stored before the pending flag is read. In the reverse order a signal between
  // the two steps would set the flag after its check and miss this scan.
  g_pInterruptTarget.store(&state);
  if (g_bPending) {
    g_bPending = 0;
    state.m_nState.store(kStateCancelRequested);
  }
}

// `state` must outlive the scope. Scopes do not nest: this clears the target and does not restore
// an outer one.
CInterruptScope::~CInterruptScope() { g_pInterruptTarget.store(nullptr); }

void TestInterruptPoint(const char* phase, uint64_t done) {
  static std::atomic<bool> s_bRaised{false};
  const char* wanted = std::getenv("KOVRA_TEST_INTERRUPT");
  if (!wanted || s_bRaised.load()) return;
  const std::string_view spec(wanted);
  // The variable reads phase, then optionally :TERM and @N. "recover:TERM@100" raises SIGTERM once
  // the phase "recover" has reached 100; without either mark both finds give npos and the whole
  // text is the phase.
  const size_t nameEnd = std::min(spec.find(':'), spec.find('@'));
  if (spec.substr(0, nameEnd) != phase) return;
  const size_t at = spec.find('@');
  if (at != std::string_view::npos && done < std::strtoull(wanted + at + 1, nullptr, 10)) return;
  // The exchange lets one thread through even if several pass the earlier test together, so the
  // signal is raised once per process.
  if (s_bRaised.exchange(true)) return;
  std::raise(spec.find(":TERM") != std::string_view::npos ? SIGTERM : SIGINT);
}

}  // namespace kovra::cli
