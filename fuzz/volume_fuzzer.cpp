// A file-system reader through the Deleted Recovery scan, then recovery of every listed entry into a
// scratch folder. Built once per reader: KOVRA_FUZZ_KINDS is a bit set of the file-system kinds the
// harness accepts (bit 1 FAT, 2 FAT32, 3 NTFS, 4 exFAT); other media are passed over. The input is
// usually in the sparse form (fuzz/FuzzSupport.h), which reaches FAT32 and NTFS volumes in few bytes.
#include <cstdint>

#include "filesystems/DeletedScan.h"
#include "filesystems/VolumeDetection.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace kovra;

constexpr uint64_t kMaxMedium = 64ull << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox sandbox;
  static const bool capped = (fuzz::CapOutputFileSize(kMaxMedium + 65536), true);
  (void)capped;

  NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(fuzz::MakeDevice(data, size, kMaxMedium))) return -1;
  if (!DetectVolumeLayout(drive) || !((KOVRA_FUZZ_KINDS >> drive.m_nDetectedKind) & 1)) return -1;
  drive.m_nFileSystem = drive.m_nDetectedKind;
  drive.m_nRecoveryMethod = 0;
  drive.m_nDriveKind = 0;

  ScanState state;
  state.m_nState = kStateScanning;
  ResultNode* root = nullptr;
  ScanDeletedFiles(drive, state, nullptr, &root);
  std::unique_ptr<ResultNode> owned(root);
  if (!root) fuzz::Fail("the deleted scan left no tree");

  ScanInfoHeader header;
  header.m_strDeviceName = u"/dev/fuzz1";
  header.m_nDeviceSize = drive.SizeInBytes();
  header.m_nFileSystem = drive.m_nFileSystem;
  header.m_nVolumeSerial = 0x1234ABCD;
  fuzz::CheckSaveLoad(header, *root);
  // An NTFS file may be larger than the part of its volume that was imaged (sparse files, a volume cut
  // short): its bound is the size the boot sector gives the volume.
  uint64_t largest = drive.SizeInBytes();
  if (drive.m_nFileSystem == kFsKindNtfs) {
    uint8_t boot[512] = {};
    if (drive.ReadBytesAt(boot, sizeof boot, drive.m_nVolumeStartSector * drive.m_nBytesPerSector) == sizeof boot)
      largest = std::max(largest, std::min<uint64_t>(LoadLE64(boot + 0x28), UINT64_MAX / 4096) * LoadLE16(boot + 0x0B));
  }
  fuzz::RecoverAndCheck(*root, drive, sandbox, 16 << 20, largest);
  return 0;
}
