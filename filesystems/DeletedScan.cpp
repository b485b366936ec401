#include "filesystems/DeletedScan.h"

#include "filesystems/FileSystems.h"
#include "filesystems/FoundEntryTree.h"

namespace kovra {

DeletedScanResult ScanDeletedFiles(NIMB_CDiskDrive& drive, ScanState& state, IScanObserver* observer,
                                   ResultNode** ppRoot) {
  DeletedScanResult result;
  state.m_nFound = 0;
  const std::unique_ptr<IFileSystemReader> reader = CreateFileSystemReader(drive);
  CFoundEntryTree tree(reader ? reader->RootId() : 0);

  state.m_nProgressDone = 0;
  state.m_nProgressTotal = 0;
  if (!reader || !reader->Open(&state)) result.m_nOutcome = DeletedScanOutcome::kUnknownKind;
  else if (reader->Walk(tree, state, observer)) result.m_nOutcome = DeletedScanOutcome::kCancelled;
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
