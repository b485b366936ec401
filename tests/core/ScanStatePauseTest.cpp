#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/ScanState.h"

namespace kovra {
namespace {

// The user interface pauses the worker while it asks whether to cancel: the worker holds at its next check
// and goes on where it was after Resume; a cancel given while paused is seen right after.
TEST(ScanStatePause, WorkerHoldsAtItsCheckUntilResumedThenSeesTheCancel) {
  ScanState state;
  state.m_nState = kStateScanning;
  std::atomic<uint64_t> checks{0};
  state.Pause();
  std::thread worker([&] {
    while (!state.CheckCancel()) checks.fetch_add(1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(checks.load(), 0u) << "a paused worker must not pass its check";

  state.Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (checks.load() < 1000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(checks.load(), 1000u) << "the worker goes on after Resume";

  state.Pause();
  state.m_nState = kStateCancelRequested;
  state.Resume();
  worker.join();
  EXPECT_EQ(state.m_nState.load(), uint32_t(kStateStopped));
}

}  // namespace
}  // namespace kovra
