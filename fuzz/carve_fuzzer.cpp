// The carving engine with every scanner ticked, over a medium holding the input: at sector 0, across the
// boundary of the engine's 32 KiB chunks, on a medium of 4096-byte sectors, and on one whose reads fail
// from half-way on. Old directory entries read on the way name the finds. Every find is recovered (in the
// tree's folders and in the old ones) and saved.
#include <cstdint>
#include <vector>

#include "core/CarvingEngine.h"
#include "core/Catalogue.h"
#include "filesystems/OldEntries.h"
#include "fuzz/FuzzSupport.h"
#include "scanners/FormatCatalogue.h"

namespace {

using namespace kovra;

constexpr uint64_t kMaxMedium = 4 << 20;
constexpr uint64_t kChunk = 32768;

// Every scanner, made once: building the list costs more than a small carve. Each carve attaches them to
// its own medium, as a new scan would.
CScannerList& AllScanners() {
  static CScannerList list = [] {
    CFormatTree tree(kCatalogue);
    tree.ToggleCheck(tree.Top());
    CScannerList l;
    tree.CollectSelectedScanners(l, nullptr, nullptr);
    return l;
  }();
  return list;
}

void CarveOnce(std::unique_ptr<fuzz::PagedDevice> device, fuzz::Sandbox& sandbox) {
  // One drive object for every carve (attaching resets it): its read-ahead window is then allocated once.
  static NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(std::move(device))) return;
  drive.m_nRecoveryMethod = 1;
  drive.m_nDriveKind = 1;
  ScanState state;
  state.m_nState = kStateScanning;
  CScannerList& list = AllScanners();
  for (const auto& s : list.Scanners()) s->Attach(&drive, &state);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  COldEntryCollector oldEntries;
  RunCarvingScan(drive, list, state, fileType, nullptr, 0, 0, &oldEntries);
  const bool named = NameCarvedFinds(oldEntries, drive, *fileType).m_nNamed != 0;

  ScanInfoHeader header;
  header.m_nRecoveryMethod = 1;
  header.m_nDriveKind = 1;
  header.m_strDeviceName = u"/dev/fuzz";
  header.m_nDeviceSize = drive.SizeInBytes();
  header.m_strSerialNumber = u"FUZZ";
  fuzz::CheckSaveLoad(header, *root);
  fuzz::RecoverAndCheck(*root, drive, sandbox, 8 << 20, drive.SizeInBytes());
  if (named) fuzz::RecoverAndCheck(*root, drive, sandbox, 8 << 20, drive.SizeInBytes(), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox sandbox;
  static const bool capped = (fuzz::CapOutputFileSize(kMaxMedium + 65536), true);
  (void)capped;
  if (size == 0 || size > kMaxMedium - 2 * kChunk) return -1;

  // At sector 0.
  CarveOnce(fuzz::MakeDevice(data, size, kMaxMedium), sandbox);

  // Starting one sector before the end of the first chunk, so that every find crosses into the second.
  {
    const uint64_t at = kChunk - 512;
    auto device = std::make_unique<fuzz::PagedDevice>((at + size + 511) / 512 * 512, 512);
    device->Write(at, data, size);
    CarveOnce(std::move(device), sandbox);
  }
  // A medium of 4096-byte sectors.
  CarveOnce(fuzz::MakeDevice(data, size, kMaxMedium, 4096), sandbox);
  // Reads fail from the middle on (rounded to a sector).
  {
    auto device = fuzz::MakeDevice(data, size, kMaxMedium);
    device->m_nFailFrom = std::max<uint64_t>(size / 2 / 512 * 512, 512);
    CarveOnce(std::move(device), sandbox);
  }
  return 0;
}
