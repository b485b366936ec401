/*
 * Adapts CFatReader to the common reader interface: the factory checks the layout, Walk builds the
 * tree of found entries, and the two content methods turn a node's first cluster and size into
 * bytes or device runs. Each call makes its own CFatReader, so cached table sectors and the
 * allocation map are not shared between calls.
 */
#include "filesystems/fat/FatFileSystem.h"

#include "filesystems/FoundEntryTree.h"
#include "filesystems/fat/FatReader.h"

namespace kovra {
namespace {

class CFatFileSystem final : public IFileSystemReader {
 public:
  explicit CFatFileSystem(NIMB_CDiskDrive& drive) : m_drive(drive) {}

  bool Open(ScanState*) override { return true; }

  // The fixed root folder of FAT12 and FAT16 has id 1, the FAT32 root folder id 2.
  uint32_t RootId() const override { return m_drive.m_nFileSystem == kFsKindFat32 ? 2 : 1; }

  bool Walk(CFoundEntryTree& tree, ScanState& state, IScanObserver* observer) override {
    CFatReader reader(m_drive, &state, observer, &tree);
    const bool cancelled = reader.ScanFatTree(tree.DataRoot()) != 0;
    // Skipped after a cancel, since judging deleted entries can mean loading the whole allocation
    // table.
    if (!cancelled) reader.SetConditions(tree.DataRoot());
    tree.MoveOrphansToLostFound();
    return cancelled;
  }

  int ReadContent(const ResultNode& node, const FsByteSink& sink, ScanState* state) override {
    const uint64_t size = ClusterFileSize(node.m_nSize, m_drive);
    CFatReader reader(m_drive, state, nullptr, nullptr);
    // A node without kAttrPresent is read as deleted, so its clusters are planned from the
    // allocation map instead of its chain.
    const int ok = reader.ReadFatFile(node.m_nId, size, sink, (node.m_nAttributes & kAttrPresent) == 0);
    // A size that ClusterFileSize cut down reports 0 even when every byte asked for was copied.
    return size < node.m_nSize ? 0 : ok;
  }

  int ContentRuns(const ResultNode& node, std::vector<ByteRun>& runs) override {
    const uint64_t size = ClusterFileSize(node.m_nSize, m_drive);
    CFatReader reader(m_drive, nullptr, nullptr, nullptr);
    for (uint32_t c : reader.FileClusters(node.m_nId, size, (node.m_nAttributes & kAttrPresent) == 0))
      AppendClusterRun(runs, reader.ClusterSector(c), m_drive, size);
    return RunsCover(runs) == node.m_nSize ? 1 : 0;
  }

 private:
  // Held by reference, so the drive must outlive this reader.
  NIMB_CDiskDrive& m_drive;
};

}  // namespace

std::unique_ptr<IFileSystemReader> CreateFatFileSystemReader(NIMB_CDiskDrive& drive) {
  // Sector and cluster sizes serve as divisors later, and a zero entry width would leave every
  // cluster chain empty.
  if (drive.m_nBytesPerSector == 0 || drive.m_nBytesPerCluster == 0 || drive.m_nFatEntryBits == 0) return nullptr;
  return std::make_unique<CFatFileSystem>(drive);
}

}  // namespace kovra
