#pragma once
// A main frame on Qt's offscreen platform, message boxes answered by the test, and media to scan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "core/ResultNode.h"
#include "tests/support/MemoryDevice.h"
#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/commands/ScanRunner.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/StatusBar.h"

namespace kovra::test {

// A JPEG header, entropy-coded bytes up to `endAt` and the end marker.
inline std::vector<uint8_t> TinyJpeg(size_t endAt) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  j.resize(20, 0x20);
  for (uint8_t b : {0xFF, 0xDA, 0x00, 0x02}) j.push_back(b);
  while (j.size() < endAt) j.push_back(uint8_t(0x11 + j.size() % 7));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

// A medium whose reads at or past `gate` bytes wait until the test opens the gate, so that a scan can be
// held in the middle.
class GateDevice : public MemoryDevice {
 public:
  GateDevice(std::vector<uint8_t> bytes, uint64_t gate, bool open = false)
      : MemoryDevice(std::move(bytes)), m_nGate(gate), m_bOpen(open) {}
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset + count > m_nGate) {
      m_bReached = true;
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return m_bOpen; });
    }
    return MemoryDevice::ReadAt(offset, buffer, count);
  }
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_bOpen = true;
    }
    m_cv.notify_all();
  }
  void Close() {
    std::lock_guard lock(m_mutex);
    m_bOpen = false;
  }
  std::atomic<bool> m_bReached{false};

 private:
  uint64_t m_nGate;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bOpen;
};

// Processes events (deferred deletes included) until `done` or `ms` milliseconds have passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxHandler([this](const MessageBoxRequest& request) {
      m_boxes.push_back(request);
      if (m_onBox) m_onBox(request);
      if (!m_answers.empty()) {
        const auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
      }
      return request.m_nButtons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    });
    m_pFrame = std::make_unique<CMainFrame>();
    m_pFrame->show();
    Pump();
  }
  void TearDown() override {
    if (m_pGate) m_pGate->Open();
    m_pFrame.reset();
    Pump();
    ReleaseProcessObjects();
    SetMessageBoxHandler({});
  }

  static void Pump() { PumpUntil([] { return false; }, 0); QCoreApplication::processEvents(); }

  NIMB_CPlatForm* Host() const { return m_pFrame->PageHost(); }
  PageKind Kind() const { return Host()->ActivePage() ? Host()->ActivePage()->Kind() : PageKind::None; }
  template <typename T>
  T* Page() const { return dynamic_cast<T*>(Host()->ActivePage()); }
  template <typename T>
  T* Strip() const { return dynamic_cast<T*>(Host()->ActiveStrip()); }
  QString Status1() const { return m_pFrame->StatusBar()->FirstText(); }
  QString Status2() const { return m_pFrame->StatusBar()->SecondText(); }

  // Presses a button as the user does, then processes events; `pump` false leaves them (a scan it starts
  // cannot have ended yet).
  static void Click(CKovraButton* button, bool pump = true) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    if (pump) Pump();
  }

  // What the drive page's Next does: a drive object in g_pDevice, then the page host's step.
  void ChooseDrive(std::unique_ptr<NIMB_CDiskDrive> drive) {
    drive->m_nRecoveryMethod = uint32_t(Host()->MethodFlag());
    ReplaceDevice(std::move(drive));
    EnsureScanState();
    Host()->OnDriveNext();  // no events processed here: a scan it starts cannot have ended yet
  }
  void ChooseMedium(std::vector<uint8_t> bytes) { ChooseDrive(MakeMemoryDrive(std::move(bytes))); }
  // A medium that holds the scan at byte `gate` until the test opens it.
  void ChooseGatedMedium(std::vector<uint8_t> bytes, uint64_t gate) {
    auto device = std::make_unique<GateDevice>(std::move(bytes), gate);
    m_pGate = device.get();
    auto drive = std::make_unique<NIMB_CDiskDrive>();
    drive->AttachDevice(std::move(device));
    ChooseDrive(std::move(drive));
  }

  bool WaitForResults() { return PumpUntil([this] { return Kind() == PageKind::Results; }); }

  // Files below the result root.
  static std::vector<std::u16string> FoundFiles() {
    std::vector<std::u16string> names;
    std::vector<const ResultNode*> pending;
    if (g_pResultRoot) pending.push_back(g_pResultRoot);
    while (!pending.empty()) {
      const ResultNode* n = pending.back();
      pending.pop_back();
      if (!n->IsFolder()) names.emplace_back(n->Name());
      for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    }
    return names;
  }

  std::unique_ptr<CMainFrame> m_pFrame;
  std::vector<MessageBoxRequest> m_boxes;
  std::deque<QMessageBox::StandardButton> m_answers;
  std::function<void(const MessageBoxRequest&)> m_onBox;
  GateDevice* m_pGate = nullptr;
};

}  // namespace kovra::test
