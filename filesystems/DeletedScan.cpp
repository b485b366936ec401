#include "filesystems/DeletedScan.h"

#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatReader.h"
#include "filesystems/fat/FatReader.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra {
namespace {

// The id of the volume's root folder, which the data root carries.
uint32_t RootIdFor(const NIMB_CDiskDrive& drive) {
  switch (drive.m_nFileSystem) {
    case kFsKindFat: return 1;
    case kFsKindFat32: return 2;
    case kFsKindNtfs: return 5;
    case kFsKindExFat: return drive.m_nRootCluster;
    default: return 0;
  }
}

// Whether the layout in the drive object is one the chosen reader can work with (the layout comes from
// the boot sector, the kind from whoever chose the volume; they may disagree).
bool LayoutFitsKind(const NIMB_CDiskDrive& d) {
  if (d.m_nBytesPerSector == 0 || d.m_nBytesPerCluster == 0) return false;
  switch (d.m_nFileSystem) {
    case kFsKindFat:
    case kFsKindFat32: return d.m_nFatEntryBits != 0;
    case kFsKindNtfs: return d.m_nBytesPerMftRecord != 0;
    case kFsKindExFat: return d.m_nClusterHeapOffset != 0 && d.m_nRootCluster >= 2;
    default: return false;
  }
}

}  // namespace

DeletedScanResult ScanDeletedFiles(NIMB_CDiskDrive& drive, ScanState& state, IScanObserver* observer,
                                   ResultNode** ppRoot) {
  DeletedScanResult result;
  state.m_nFound = 0;
  CFoundEntryTree tree(RootIdFor(drive));
  FsNode* dataRoot = tree.DataRoot();

  if (!LayoutFitsKind(drive)) {
    result.m_nOutcome = DeletedScanOutcome::kUnknownKind;
  } else if (drive.m_nFileSystem == kFsKindNtfs) {
    state.m_nProgressDone = 0;
    state.m_nProgressTotal = 0;
    // Loaded again here even when the drive was prepared: it also sets the progress total. A $MFT whose
    // record 0 and mirror both fail cannot be walked.
    if (!LoadMftRuns(drive, &state)) result.m_nOutcome = DeletedScanOutcome::kUnknownKind;
    else if (WalkMft(drive, tree, state, observer) == kStateStopped) result.m_nOutcome = DeletedScanOutcome::kCancelled;
  } else if (drive.m_nFileSystem == kFsKindExFat) {
    state.m_nProgressDone = 0;
    state.m_nProgressTotal = 0;
    CExFatReader reader(drive, &state, observer);
    if (reader.ScanExFatTree(dataRoot)) result.m_nOutcome = DeletedScanOutcome::kCancelled;
    else reader.SetConditions(dataRoot);
  } else {
    state.m_nProgressDone = 0;
    state.m_nProgressTotal = 0;
    CFatReader reader(drive, &state, observer, &tree);
    if (reader.ScanFatTree(dataRoot)) result.m_nOutcome = DeletedScanOutcome::kCancelled;
    else reader.SetConditions(dataRoot);
  }
  if (drive.m_nFileSystem != kFsKindExFat) tree.MoveOrphansToLostFound();
  if (result.m_nOutcome == DeletedScanOutcome::kCompleted && state.CheckCancel())
    result.m_nOutcome = DeletedScanOutcome::kCancelled;

  // "Root" with "Data" as its only child, and the found tree below it. The result tree takes over the
  // found-entry tree's store: names stay where the readers put them, and each found entry's slot goes to
  // the result node made after it.
  RestoreReadingOrder(tree.DataRoot(), tree.LostFound());
  tree.DropEmptyLostFound();
  FsNode* released = tree.ReleaseDataRoot();
  ResultNode* root = CreateResultRoot(tree.ReleaseStore());
  ResultNode* data = NewChild(root);
  data->m_nAttributes = kAttrPresent | kAttrFolder;
  data->m_nId = released->m_nId;
  data->m_nParentId = released->m_nParentId;
  data->SetNameFrom(released->Name(), released->m_pStore);
  data->m_nNameLength = 4;
  result.m_nEntries = ConvertToResultTree(released, data);
  FreeFsChain(released);

  if (ppRoot) {
    delete *ppRoot;  // the previous result tree, released with all its nodes
    *ppRoot = root;
  } else {
    delete root;
  }
  result.m_nState = state.m_nState.load();
  return result;
}

void RunDeletedScanJob(ScanJob& job, DeletedScanResult* result) {
  auto* drive = static_cast<NIMB_CDiskDrive*>(job.m_pDevice);
  const DeletedScanResult r = ScanDeletedFiles(*drive, *job.m_pState, job.m_pObserver, job.m_ppRoot);
  if (result) *result = r;
}

}  // namespace kovra
