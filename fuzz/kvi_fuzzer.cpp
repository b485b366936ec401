// The scan-info (.kvi) loader, then what `show` and `recover` do with what it accepted: the listing as
// text and JSON, a save that must load back, and recovery of the whole tree from a small medium.
#include <cstdint>
#include <sstream>

#include "cli/ScanOutputs.h"
#include "filesystems/VolumeDetection.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace kovra;

constexpr uint64_t kMediumBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox sandbox;
  static const bool capped = (fuzz::CapOutputFileSize(kMediumBytes + 65536), true);
  (void)capped;

  ScanInfoHeader header;
  auto root = CreateLoadedRoot();
  if (!ParseScanInfo(ByteView(data, size), header, *root).Ok()) {
    if (root->m_pFirstChild) fuzz::Fail("a refused file left nodes below the root");
    return 0;
  }

  // show
  std::ostringstream text;
  cli::PrintResultTree(text, *root, cli::TreeListing{true, true});
  const std::string json = cli::ResultTreeJson(*root).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const cli::TreeTotals totals = cli::CountResultTree(*root);
  (void)totals;

  fuzz::CheckSaveLoad(header, *root);

  // recover, from a medium of patterned bytes with the recorded file system
  auto device = std::make_unique<fuzz::PagedDevice>(kMediumBytes, 512);
  std::vector<uint8_t> pattern(kMediumBytes);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 131 + (i >> 9));
  device->Write(0, pattern.data(), pattern.size());
  NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(std::move(device))) return 0;
  drive.m_nRecoveryMethod = header.m_nRecoveryMethod;
  drive.m_nDriveKind = header.m_nDriveKind;
  drive.m_nFileSystem = header.m_nFileSystem;
  DetectVolumeLayout(drive);
  fuzz::RecoverAndCheck(*root, drive, sandbox, 8 << 20, kMediumBytes);
  return 0;
}
