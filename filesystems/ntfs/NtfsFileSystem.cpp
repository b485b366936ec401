#include "filesystems/ntfs/NtfsFileSystem.h"

#include "filesystems/FoundEntryTree.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra {
namespace {

class CNtfsFileSystem final : public IFileSystemReader {
 public:
  explicit CNtfsFileSystem(NIMB_CDiskDrive& drive) : m_drive(drive) {}

  // The $MFT's runs from record 0 (or its mirror), loaded again even when the drive was prepared: that
  // also sets the progress total. A $MFT whose record 0 and mirror both fail cannot be walked.
  bool Open(ScanState* state) override { return LoadMftRuns(m_drive, state) != 0; }

  uint32_t RootId() const override { return 5; }  // the root folder's record

  bool Walk(CFoundEntryTree& tree, ScanState& state, IScanObserver* observer) override {
    const bool cancelled = WalkMft(m_drive, tree, state, observer) == kStateStopped;
    tree.MoveOrphansToLostFound();
    return cancelled;
  }

  // m_nStart is the device sector of the file's base record.
  int ReadContent(const ResultNode& node, const FsByteSink& sink, ScanState* state) override {
    return ReadNtfsFile(m_drive, node.m_nStart, node.m_nSize, sink, state);
  }

  int ContentRuns(const ResultNode& node, std::vector<ByteRun>& runs) override {
    return NtfsFileRuns(m_drive, node.m_nStart, node.m_nSize, runs);
  }

 private:
  NIMB_CDiskDrive& m_drive;
};

}  // namespace

std::unique_ptr<IFileSystemReader> CreateNtfsFileSystemReader(NIMB_CDiskDrive& drive) {
  if (drive.m_nBytesPerSector == 0 || drive.m_nBytesPerCluster == 0 || drive.m_nBytesPerMftRecord == 0)
    return nullptr;
  return std::make_unique<CNtfsFileSystem>(drive);
}

}  // namespace kovra
