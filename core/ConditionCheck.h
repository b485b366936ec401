#pragma once
// The check of the finds of a Lost Recovery scan: each carved file's content is read back from the medium
// and walked by its format's check (good, damaged, or unchecked where its format has none), and the
// answer kept in its details (NodeDetails::m_nCondition). The engine knows no format: the check of one
// find is handed in by the scanners layer (ScannerContentCheck in scanners/ContentChecks.h).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/DiskDrive.h"
#include "core/FindBytes.h"
#include "core/NodeDetails.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"

namespace kovra {

// Decides the condition of one find from its extension and its bytes. Called on several threads at once,
// each with its own `bytes`; long checks look at `state` (CheckCancel) now and then and give up with
// Unknown when a cancel was asked for.
using ContentCheck = std::function<ECondition(std::u16string_view extension, IFindBytes& bytes, ScanState& state)>;

// The bytes of a carved node on the medium: its m_nSize bytes from 512-byte sector m_nStart plus
// m_nDataOffset, or the pieces its details list. Reads through `device` while holding `lock`, so that
// several of these may read one device from several threads.
class CCarvedBytes final : public IFindBytes {
 public:
  CCarvedBytes(const ResultNode& node, NIMB_CDiskStorageMd& device, std::mutex& lock);
  uint64_t Size() const override { return m_nSize; }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override;

 private:
  size_t ReadMedium(uint64_t mediumOffset, uint8_t* out, size_t count);

  const ResultNode& m_node;
  NIMB_CDiskStorageMd& m_device;
  std::mutex& m_lock;
  uint64_t m_nSize = 0;
};

struct ConditionTotals {
  uint64_t m_nChecked = 0;    // finds given a condition by this run
  uint64_t m_nGood = 0;
  uint64_t m_nDamaged = 0;
  uint64_t m_nUnchecked = 0;
  bool m_bCancelled = false;  // a cancel stopped the run; finds not reached keep no condition
};

// Checks every carved file below `top` whose condition is still Unknown, on `threads` worker threads (0:
// as many as the machine has, at most 8), reading them from `device`. Progress, in finds, goes to
// state.m_nCheckDone / m_nCheckTotal and to observer->OnCheckProgress on the calling thread, about every
// 100 ms. A cancel through the state word stops it; the finds checked keep their condition. Runs after the
// scan, on the thread that owns the device and the tree; neither is touched by anyone else meanwhile.
ConditionTotals RunConditionChecks(ResultNode& top, NIMB_CDiskStorageMd& device, const ContentCheck& check,
                                   ScanState& state, IScanObserver* observer, unsigned threads = 0);

// The number of carved files below `top` whose condition is Damaged.
uint64_t CountDamaged(const ResultNode& top);

}  // namespace kovra
