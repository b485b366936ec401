/*
 * Puts the exFAT reader behind the common file-system interface: one call fills the found tree,
 * others fetch a found node's data or its place on the medium. Walk, ReadContent and ContentRuns
 * each build a short-lived CExFatReader on the shared drive, so nothing learnt in the walk, such
 * as the allocation bitmap, carries over to a later read. The node's attribute bits supply the
 * chain flag and the deleted state that decide how its clusters are found.
 */
#include "filesystems/exfat/ExFatFileSystem.h"

#include "filesystems/FoundEntryTree.h"
#include "filesystems/exfat/ExFatReader.h"

namespace kovra {
namespace {

class CExFatFileSystem final : public IFileSystemReader {
 public:
  explicit CExFatFileSystem(NIMB_CDiskDrive& drive) : m_drive(drive) {}

  bool Open(ScanState*) override { return true; }

  uint32_t RootId() const override { return m_drive.m_nRootCluster; }

  // exFAT keeps no parent references in its entries: every entry is found inside its folder, so nothing
  // goes to Lost+Found.
  bool Walk(CFoundEntryTree& tree, ScanState& state, IScanObserver* observer) override {
    CExFatReader reader(m_drive, &state, observer);
    const bool cancelled = reader.ScanExFatTree(tree.DataRoot()) != 0;
    // Needs the finished tree, so a cancelled walk leaves its nodes without conditions.
    if (!cancelled) reader.SetConditions(tree.DataRoot());
    return cancelled;
  }

  int ReadContent(const ResultNode& node, const FsByteSink& sink, ScanState* state) override {
    const uint64_t size = ClusterFileSize(node.m_nSize, m_drive);
    CExFatReader reader(m_drive, state, nullptr);
    const int ok = reader.ReadExFatFile(node.m_nId, size, ChainValid(node), sink, Deleted(node));
    // A size cut by ClusterFileSize still delivers its bytes, but the result is 0.
    return size < node.m_nSize ? 0 : ok;
  }

  int ContentRuns(const ResultNode& node, std::vector<ByteRun>& runs) override {
    const uint64_t size = ClusterFileSize(node.m_nSize, m_drive);
    CExFatReader reader(m_drive, nullptr, nullptr);
    for (uint32_t c : reader.FileClusters(node.m_nId, size, ChainValid(node), Deleted(node)))
      AppendClusterRun(runs, reader.ClusterSector(c), m_drive, size);
    // Missing clusters or a cut size leave the runs short of the recorded size, which gives 0.
    return RunsCover(runs) == node.m_nSize ? 1 : 0;
  }

 private:
  static bool ChainValid(const ResultNode& node) { return (node.m_nAttributes & kFsChainValid) != 0; }
  static bool Deleted(const ResultNode& node) { return (node.m_nAttributes & kAttrPresent) == 0; }

  NIMB_CDiskDrive& m_drive;
};

}  // namespace

std::unique_ptr<IFileSystemReader> CreateExFatFileSystemReader(NIMB_CDiskDrive& drive) {
  if (drive.m_nBytesPerSector == 0 || drive.m_nBytesPerCluster == 0 || drive.m_nClusterHeapOffset == 0 ||
      drive.m_nRootCluster < 2)
    return nullptr;
  return std::make_unique<CExFatFileSystem>(drive);
}

}  // namespace kovra
