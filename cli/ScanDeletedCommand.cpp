// kovra scan deleted SOURCE [--save FILE.kvi] [--recover DIR] [--json]
#include <iostream>
#include <memory>
#include <thread>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/CarvingEngine.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "platform/DeviceAccess.h"

namespace kovra::cli {
namespace {

// Lists the existing and deleted files of a volume from its own file-system structures.
// RunScanDeleted opens the source, checks the outputs, detects the layout and, for NTFS, loads the
// runs of the master file table; only then does a worker thread run the job. One ScanState is
// shared by the job, the progress printer and the interrupt scope, which is how a Ctrl-C reaches
// the running scan. The tree and the outcome come back through pointers set in the job, and
// FinishScan receives the tree with a note of whether the scan was cut short.
struct ScanDeletedOptions {
  std::string m_strSource;
  uint32_t m_nPartition = 0;  // --partition N: read that partition of SOURCE
  ScanOutputOptions m_output;
};

int RunScanDeleted(const ScanDeletedOptions& options) {
  std::unique_ptr<NIMB_CDiskDrive> drive;
  if (const int rc = OpenScanSource(options.m_strSource, options.m_nPartition, RecoveryMethod::Deleted, drive);
      rc != kExitOk)
    return rc;
  // Zero marks a Deleted Recovery scan; the report and the reopening of a saved scan both tell the
  // two methods apart by testing this field for nonzero.
  drive->m_nRecoveryMethod = 0;
  drive->m_nDriveKind = 0;
  // This needs the device name, so it follows the opening, but it comes before the scan so that a
  // bad output path does not cost a full run.
  if (const int rc = CheckScanOutputs(options.m_output, drive->m_strDeviceName); rc != kExitOk) return rc;

  // The file-system kind comes from the boot-sector test that accepts the volume's first sector.
  if (!DetectVolumeLayout(*drive)) {
    PrintError("no FAT, FAT32, NTFS or exFAT file system was recognised at the start of " + options.m_strSource +
               "; Deleted Recovery reads a volume (a partition or a volume image); for a partition of a disk image "
               "add --partition N.");
    return kExitSource;
  }
  drive->m_nFileSystem = drive->m_nDetectedKind;
  std::cerr << "kovra: " << FileSystemLabel(*drive) << " volume, " << drive->m_nBytesPerCluster
            << "-byte clusters." << std::endl;

  ScanState state;
  // Other file systems skip the load, as the kind is tested first.
  if (drive->m_nFileSystem == kFsKindNtfs && !LoadMftRuns(*drive, &state)) {
    PrintError("the master file table of this NTFS volume could not be read.");
    return kExitSource;
  }
  ResultNode* root = nullptr;
  DeletedScanResult outcome;
  CProgressPrinter progress("Reading", 0, &state);
  ScanJob job;
  job.m_nMethod = RecoveryMethod::Deleted;
  job.m_pDevice = drive.get();
  job.m_pState = &state;
  job.m_pObserver = &progress;
  job.m_ppRoot = &root;
  job.m_fnDeletedScan = [&outcome](ScanJob& j) { RunDeletedScanJob(j, &outcome); };

  // Set before the interrupt scope begins: a Ctrl-C remembered from earlier makes the scope start
  // stopped, and setting the state afterwards would overwrite that request.
  state.m_nState = kStateScanning;
  {
    CInterruptScope interruptible(state);
    std::thread worker([&job] { ScanThreadProc(job); });
    // The job points at locals of this function, so they must outlive the worker. `root` and
    // `outcome` are read only after this join.
    worker.join();
  }
  // Taken over after the join because the job sets `root` while it runs; from here the tree is
  // freed on each return path.
  std::unique_ptr<ResultNode> rootOwner(root);

  if (outcome.m_nOutcome == DeletedScanOutcome::kUnknownKind) {
    PrintError("the volume's layout could not be used.");
    return kExitSource;
  }
  // Cancelling is not an error: the partial tree still goes to FinishScan, marked as interrupted.
  const bool interrupted = outcome.m_nOutcome == DeletedScanOutcome::kCancelled;
  if (interrupted) std::cerr << "kovra: scan interrupted; keeping what was found." << std::endl;
  ScanEnd end;
  end.m_bInterrupted = interrupted;
  return FinishScan(options.m_output, *drive, root, end);
}

}  // namespace

void AddScanDeletedCommand(CLI::App& scan) {
  auto options = std::make_shared<ScanDeletedOptions>();
  CLI::App* cmd = scan.add_subcommand(
      "deleted", "List the existing and deleted files of a FAT, FAT32, NTFS or exFAT volume from its own structures");
  cmd->add_option("SOURCE", options->m_strSource, "Volume image or partition device")->required();
  cmd->add_option("--partition", options->m_nPartition,
                  "Read partition N of SOURCE, a disk image or disk (numbers as kovra drives --image lists them)");
  AddScanOutputOptions(*cmd, options->m_output);
  AddRescueMapOption(*cmd);
  AddReportOption(*cmd, options->m_output.m_strReportPath);
  cmd->callback([options] {
    InstallInterruptHandling();
    SetExitCode(RunScanDeleted(*options));
  });
}

}  // namespace kovra::cli
