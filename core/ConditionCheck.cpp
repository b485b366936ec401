/*
 * Reads carved files back from the medium and records a condition for each. RunConditionChecks
 * gathers the finds still Unknown, then worker threads draw indexes from a shared counter and pass
 * each find to the supplied check through a CCarvedBytes. Device reads are serialised by one
 * mutex, while the checks themselves run in parallel. The calling thread meanwhile only reports
 * progress, and joins the workers before it adds up the totals.
 */
#include "core/ConditionCheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace kovra {

// Keeps references to the node, device and lock, so all three must outlive this object.
CCarvedBytes::CCarvedBytes(const ResultNode& node, NIMB_CDiskStorageMd& device, std::mutex& lock)
    : m_node(node), m_device(device), m_lock(lock), m_nSize(node.m_nSize) {}

// The lock is held for one read only, letting other workers read between two reads of a long
// check. A failed read counts as 0 bytes.
size_t CCarvedBytes::ReadMedium(uint64_t mediumOffset, uint8_t* out, size_t count) {
  std::lock_guard<std::mutex> hold(m_lock);
  const int64_t got = m_device.ReadBytesAt(out, count, mediumOffset);
  return got > 0 ? size_t(got) : 0;
}

size_t CCarvedBytes::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
  if (offset >= m_nSize) return 0;
  // Clips to the find's end: with a size of 1000, asking for 200 bytes at 900 gives 100.
  count = size_t(std::min<uint64_t>(count, m_nSize - offset));
  const NodeDetails* details = FindNodeDetails(m_node);
  if (!details || details->m_pieces.empty())
    return ReadMedium(m_node.m_nStart * 512 + m_node.m_nDataOffset + offset, out, count);
  // A find put together from pieces: each read stays within one piece.
  size_t done = 0;
  // One pass in list order, so a read crossing pieces needs them in ascending file offset. With
  // pieces at 0 and 4096, 200 bytes at 4000 come as 96 from the first and 104 from the second. A
  // gap between pieces ends the read short.
  for (const ByteRun& run : details->m_pieces) {
    if (done == count) break;
    const uint64_t at = offset + done;
    if (at < run.m_nFileOffset || at - run.m_nFileOffset >= run.m_nLength) continue;
    const size_t want = size_t(std::min<uint64_t>(count - done, run.m_nLength - (at - run.m_nFileOffset)));
    const size_t got = ReadMedium(run.m_nMediumOffset + (at - run.m_nFileOffset), out + done, want);
    done += got;
    // Going on after a short read would make the returned count cover bytes that were never
    // filled.
    if (got < want) break;
  }
  return done;
}

namespace {

template <typename Visit>
void ForEachCarvedFile(const ResultNode& top, Visit visit) {
  // Iterative, in tree order.
  std::vector<const ResultNode*> stack{&top};
  while (!stack.empty()) {
    const ResultNode* node = stack.back();
    stack.pop_back();
    if (node->m_nOrigin == kOriginCarved && !node->IsFolder()) visit(*node);
    // Siblings leave the stack last one first; neither caller depends on that, as one sorts the
    // finds and the other counts them.
    for (const ResultNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling) stack.push_back(child);
  }
}

// The extension of a carved file: what follows the last dot of its name ("file12.jpg").
std::u16string_view ExtensionOf(const ResultNode& node) {
  const std::u16string_view name = node.Name();
  const size_t dot = name.rfind(u'.');
  // Without the npos test, dot + 1 would wrap to 0 and return the whole name.
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

}  // namespace

ConditionTotals RunConditionChecks(ResultNode& top, NIMB_CDiskStorageMd& device, const ContentCheck& check,
                                   ScanState& state, IScanObserver* observer, unsigned threads) {
  ConditionTotals totals;
  // The details of every find to check are made here, on this thread: workers then only fill them in.
  std::vector<ResultNode*> finds;
  ForEachCarvedFile(top, [&finds](const ResultNode& node) {
    // Taking only Unknown finds lets a run after a cancelled one continue with what was left.
    if (ConditionOf(node) == ECondition::Unknown) finds.push_back(const_cast<ResultNode*>(&node));
  });
  std::sort(finds.begin(), finds.end(), [](const ResultNode* a, const ResultNode* b) { return a->m_nStart < b->m_nStart; });
  std::vector<NodeDetails*> details;
  details.reserve(finds.size());
  // Must follow the sort: details[k] has to belong to finds[k].
  for (ResultNode* node : finds) details.push_back(&NodeDetailsOf(*node));

  state.m_nCheckDone = 0;
  state.m_nCheckTotal = finds.size();
  if (finds.empty()) {
    if (observer) observer->OnCheckProgress(0, 0);
    return totals;
  }
  // hardware_concurrency may return 0, which the clamp raises to 1. The next line then drops
  // surplus workers: 3 finds get at most 3 threads.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = unsigned(std::min<size_t>(threads, finds.size()));

  std::mutex deviceLock;
  std::atomic<size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> good{0}, damaged{0}, unchecked{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  unsigned running = threads;
  auto work = [&]() {
    while (!cancelled.load(std::memory_order_relaxed)) {
      // The atomic step gives each index to one worker, so details[k] can be written without a
      // lock.
      const size_t k = next.fetch_add(1);
      if (k >= finds.size()) break;
      if (state.CheckCancel()) {
        cancelled = true;
        break;
      }
      const ResultNode& node = *finds[k];
      CCarvedBytes bytes(node, device, deviceLock);
      const ECondition condition = check(ExtensionOf(node), bytes, state);
      if (condition == ECondition::Unknown) {  // given up for a cancel
        // Stops the other workers too, though each first finishes and records the find it is on.
        cancelled = true;
        break;
      }
      details[k]->m_nCondition = condition;
      (condition == ECondition::Good ? good : condition == ECondition::Damaged ? damaged : unchecked)++;
      state.m_nCheckDone.fetch_add(1, std::memory_order_relaxed);
    }
    // Each way out of the loop is a break, so every worker gets here and is counted. Changing
    // running under doneLock keeps the waiting thread from missing the last signal.
    std::lock_guard<std::mutex> hold(doneLock);
    if (--running == 0) doneSignal.notify_all();
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  {
    std::unique_lock<std::mutex> wait(doneLock);
    while (!doneSignal.wait_for(wait, std::chrono::milliseconds(100), [&running] { return running == 0; })) {
      // The lock is released during the callback so that a slow observer does not hold up
      // finishing workers.
      wait.unlock();
      if (observer) observer->OnCheckProgress(state.m_nCheckDone.load(), finds.size());
      wait.lock();
    }
  }
  // running reaches 0 slightly before the threads end, and they use this function's locals, so the
  // join is still needed.
  for (std::thread& t : pool) t.join();
  totals.m_nGood = good;
  totals.m_nDamaged = damaged;
  totals.m_nUnchecked = unchecked;
  totals.m_nChecked = totals.m_nGood + totals.m_nDamaged + totals.m_nUnchecked;
  totals.m_bCancelled = cancelled;
  if (observer) observer->OnCheckProgress(state.m_nCheckDone.load(), finds.size());
  return totals;
}

uint64_t CountDamaged(const ResultNode& top) {
  uint64_t n = 0;
  // Counts from the tree rather than from a run's totals, so conditions set by earlier runs are
  // included.
  ForEachCarvedFile(top, [&n](const ResultNode& node) { n += ConditionOf(node) == ECondition::Damaged; });
  return n;
}

}  // namespace kovra
