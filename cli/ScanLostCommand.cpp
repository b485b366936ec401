// kovra scan lost SOURCE [--formats LIST] [--save FILE.kvi] [--recover DIR] [--json]
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "cli/Commands.h"
#include "cli/FormatNames.h"
#include "cli/Progress.h"
#include "core/CarvingEngine.h"
#include "core/Catalogue.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "cli/ScanOutputs.h"
#include "filesystems/OldEntries.h"
#include "filesystems/VolumeDetection.h"
#include "platform/DriveDiscovery.h"
#include "scanners/ContentChecks.h"
#include "scanners/FormatCatalogue.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "session/ScanInfo.h"

namespace kovra::cli {
namespace {

// Carves a medium for files by their content, from the start or from where an interrupted scan
// stopped. RunScanLost first settles the request without touching the source: the saved scan to
// resume, if any, and the formats to tick. It then opens the drive, checks the outputs, collects
// the scanners of the ticked formats and runs the job on a worker thread. The drive, state,
// scanners and tree belong to that function and are lent to the job by pointer, so they must stay
// alive until the worker is joined. The sector reached and the format list go to FinishScan with
// the results.
struct ScanLostOptions {
  std::string m_strSource;
  std::string m_strFormats = "all";
  uint32_t m_nPartition = 0;  // --partition N: carve only that partition of SOURCE
  bool m_bFormatsGiven = false;
  std::string m_strResume;  // --resume FILE.kvi: go on with that interrupted scan
  ScanOutputOptions m_output;
};

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Ticks the rows LIST names, as clicks on the format page would. Returns false (message printed) on an
// unknown name.
bool TickFormats(CFormatTree& tree, const std::string& list) {
  const std::vector<std::string> names = SplitFormatList(list);
  if (names.empty()) {
    PrintError("--formats names no format.");
    return false;
  }
  for (const std::string& name : names) {
    const std::vector<const CatalogueRow*> rows = RowsNamed(name);
    if (rows.empty()) {
      PrintError("unknown format \"" + name + "\"; use catalogue labels such as JPG, CR2, MP4, the extensions the "
                 "results show such as jpeg, or images, audio-video, docs, all (kovra formats lists them).");
      return false;
    }
    // One name can stand for several rows. A row already ticked (state 1) is passed over, since a
    // second toggle would clear it: naming JPG both by itself and through a group leaves it
    // ticked.
    for (const CatalogueRow* row : rows)
      if (CFormatTree::Row* r = tree.FindRow(row->m_pszLabel); r && r->State() != 1) tree.ToggleCheck(*r);
  }
  return true;
}

// Opens SOURCE as the saved scan `header` names it and checks that it is the same medium, as `recover`
// does.
int OpenResumeSource(const std::string& source, const std::string& kviPath, const ScanInfoHeader& header,
                     std::unique_ptr<NIMB_CDiskDrive>& drive) {
  auto discovery = platform::CreateSystemDriveDiscovery();
  CSystemMediumIdentity identity(*discovery);
  ScanInfoLoadOptions load;
  load.m_pIdentity = &identity;
  load.m_fnOpener = SourceOpener();
  load.m_strSource = SourceName(source);
  // Lost is fixed here because RunScanLost refuses a saved Deleted Recovery scan before it calls
  // this function.
  load.m_fnApplyVolumeRange = [](NIMB_CDiskDrive& d, const ScanInfoVolumeRange& range, std::string& why) {
    return ApplyVolumeRange(d, range, RecoveryMethod::Lost, why);
  };
  const ScanInfoOutcome opened = OpenScanInfoSource(header, load, drive);
  // A source that cannot be reached gives kExitSource; the other failures are reported as a wrong
  // medium and count as a usage error.
  if (opened.m_nStatus == ScanInfoStatus::SourceUnavailable) {
    PrintError(opened.m_strMessage);
    return kExitSource;
  }
  if (!opened.Ok()) {
    PrintError(source + " is not the medium " + kviPath + " was made of (" + Utf16ToUtf8(header.m_strDeviceName) +
               ", " + SizeText(header.m_nDeviceSize) + "): " + opened.m_strMessage);
    return kExitUsage;
  }
  return kExitOk;
}

int RunScanLost(const ScanLostOptions& options) {
  // What the command is asked to do is checked before the source is touched: a usage error stays one.
  ScanInfoHeader resumed;
  // Stays null unless a scan is resumed, and this later decides whether the job starts with the
  // saved tree or a new one.
  std::unique_ptr<ResultNode> resumedRoot;
  std::string formats = options.m_strFormats;
  if (!options.m_strResume.empty()) {
    const ScanInfoOutcome read = ReadScanInfoFile(options.m_strResume, resumed, resumedRoot);
    if (!read.Ok()) {
      PrintError(read.m_strMessage.rfind(options.m_strResume, std::string::npos) == std::string::npos
                     ? options.m_strResume + ": " + read.m_strMessage
                     : read.m_strMessage);
      return kExitUsage;
    }
    if (resumed.m_nRecoveryMethod == 0) {
      PrintError(options.m_strResume + " holds a Deleted Recovery scan; only a Lost Recovery scan can be continued.");
      return kExitUsage;
    }
    // Both conditions must hold to go on: the scan is marked interrupted and sectors are left.
    // Stopped at 700 of 1000 it can continue; at 1000 of 1000 it cannot.
    if (!resumed.m_bInterrupted || resumed.m_nNextSector >= resumed.m_nTotalSectors) {
      PrintError(options.m_strResume + " holds a scan that ran to the end; there is nothing to continue.");
      return kExitUsage;
    }
    if (options.m_nPartition) {
      PrintError("--resume reads the part of the medium the saved scan names; leave out --partition.");
      return kExitUsage;
    }
    // An empty list in the saved scan counts as "all".
    const std::string recorded = resumed.m_strFormats.empty() ? "all" : resumed.m_strFormats;
    // The option defaults to "all", so the flag is needed to tell a typed list from the default.
    // The texts are compared without regard to case but in order: "JPG,PNG" matches "jpg,png" and
    // not "png,jpg".
    if (options.m_bFormatsGiven && Lower(options.m_strFormats) != Lower(recorded)) {
      PrintError("--resume goes on with the formats the scan was started with (" + recorded +
                 "); leave out --formats.");
      return kExitUsage;
    }
    formats = recorded;
  }
  CFormatTree tree(kCatalogue);
  // Ticking before the source is opened lets an unknown format name fail without touching the
  // medium.
  if (!TickFormats(tree, formats)) return kExitUsage;

  std::unique_ptr<NIMB_CDiskDrive> drive;
  if (options.m_strResume.empty()) {
    if (const int rc = OpenScanSource(options.m_strSource, options.m_nPartition, RecoveryMethod::Lost, drive);
        rc != kExitOk)
      return rc;
  } else if (const int rc = OpenResumeSource(options.m_strSource, options.m_strResume, resumed, drive); rc != kExitOk) {
    return rc;
  }
  // A continued scan is saved back into its own file unless --save names another.
  ScanOutputOptions output = options.m_output;
  if (!options.m_strResume.empty() && output.m_strSavePath.empty()) output.m_strSavePath = options.m_strResume;
  if (const int rc = CheckScanOutputs(output, drive->m_strDeviceName, options.m_strResume); rc != kExitOk) return rc;
  // The size is rounded up, so a partial last sector counts as one: 1000 bytes in 512-byte sectors
  // make (1000 + 511) / 512 = 2. A different total would make the saved sector position
  // meaningless.
  if (!options.m_strResume.empty() &&
      (drive->SizeInBytes() + kSectorBytes - 1) / kSectorBytes != resumed.m_nTotalSectors) {
    PrintError(options.m_strSource + " is not the size the saved scan recorded (" +
               std::to_string(resumed.m_nTotalSectors) + " sectors); it cannot be continued there.");
    return kExitUsage;
  }

  std::vector<std::string> missing;
  // Ticked formats that are not available lead to a notice only; the scan goes on with the others.
  for (CFormatTree::Row* row : tree.FormatRows())
    if (row->State() == 1 && !row->m_bAvailable) missing.push_back(row->m_strLabel);
  ScanState state;
  // Declared after `drive` and `state`, whose pointers are passed along when it is filled, so it
  // is destroyed before them.
  CScannerList scanners;
  tree.CollectSelectedScanners(scanners, drive.get(), &state);
  if (!missing.empty()) {
    std::string text;
    for (const auto& m : missing) text += (text.empty() ? "" : ", ") + m;
    std::cerr << "kovra: not available yet: " << text << std::endl;
  }
  // Ends the command only when not one scanner was collected.
  if (scanners.Empty()) {
    PrintError("none of the chosen formats can be scanned by this build.");
    return kExitUsage;
  }

  // A resumed scan goes on in its saved tree. The raw pointer exists because the job wants its
  // address; `rootOwner` takes ownership on the next line, so early exits free the tree.
  ResultNode* root = resumedRoot ? resumedRoot.release() : CreateResultRoot();
  std::unique_ptr<ResultNode> rootOwner(root);
  CProgressPrinter progress("Scanning", kSectorBytes, &state);
  ScanJob job;
  job.m_nMethod = RecoveryMethod::Lost;
  job.m_pDevice = drive.get();
  job.m_pScanners = &scanners;
  job.m_pState = &state;
  job.m_pObserver = &progress;
  job.m_ppRoot = &root;
  job.m_fnContentCheck = &ScannerContentCheck;
  // Carved files get their names back from the old folders the pass reads over.
  COldEntryCollector oldEntries;
  OldNamesResult oldNames;
  // The collector and the result are used through the job, so both are declared outside the
  // worker's block and outlive it.
  AttachOldEntryNaming(job, oldEntries, &oldNames);
  if (!options.m_strResume.empty()) {
    job.m_bResume = true;
    job.m_nResumeSector = resumed.m_nNextSector;
    std::cerr << "kovra: going on from sector " << resumed.m_nNextSector << " of " << resumed.m_nTotalSectors << "."
              << std::endl;
  }

  // Precedes the interrupt scope, so that a Ctrl-C remembered while the source was being opened is
  // not overwritten.
  state.m_nState = kStateScanning;
  {
    CInterruptScope interruptible(state);
    std::thread worker([&job] { ScanThreadProc(job); });
    worker.join();
  }
  ScanEnd end;
  // Read after the join, when the worker no longer changes the counters.
  end.m_nNextSector = state.m_nProgressDone.load();
  end.m_nTotalSectors = state.m_nProgressTotal.load();
  // Judged by the progress and not by the signal: a stop at 700 of 1000 sectors is an interrupted
  // scan with 700 as its next sector, while a Ctrl-C that comes after the last sector leaves a
  // complete one.
  end.m_bInterrupted = end.m_nNextSector < end.m_nTotalSectors;
  // Passes on the list actually used, which for a resumed scan is the recorded one, so continuing
  // again compares against the same text.
  end.m_strFormats = formats;
  if (end.m_bInterrupted) std::cerr << "kovra: scan interrupted; keeping what was found." << std::endl;
  if (oldNames.m_nNamed)
    std::cerr << "kovra: " << oldNames.m_nNamed << " carved files took their names from old "
              << (oldNames.m_nKind == OldEntryKind::ExFat ? "exFAT" : "FAT") << " folders." << std::endl;
  return FinishScan(output, *drive, root, end);
}

}  // namespace

void AddScanLostCommand(CLI::App& scan) {
  auto options = std::make_shared<ScanLostOptions>();
  CLI::App* cmd = scan.add_subcommand("lost", "Carve a whole drive or image for files by their content");
  cmd->add_option("SOURCE", options->m_strSource, "Image file, block device, or drive number")->required();
  cmd->add_option("--partition", options->m_nPartition,
                  "Carve only partition N of SOURCE (numbers as kovra drives --image lists them)");
  CLI::Option* formats = cmd->add_option(
      "--formats", options->m_strFormats,
      "Comma-separated catalogue labels (JPG, CR2, MP4...), extensions the results show (jpeg, tiff...), groups "
      "(images, audio-video, docs) or all");
  cmd->add_option("--resume", options->m_strResume,
                  "Go on with the interrupted scan saved in this .kvi file, into the same results (saved back "
                  "into it unless --save names another file)");
  AddScanOutputOptions(*cmd, options->m_output);
  AddRescueMapOption(*cmd);
  AddReportOption(*cmd, options->m_output.m_strReportPath);
  cmd->callback([options, formats] {
    // The count is known only after parsing, so it is read inside the callback.
    options->m_bFormatsGiven = formats->count() > 0;
    // Installed before the run, so that a Ctrl-C during the checks and the opening is remembered
    // instead of ending the program.
    InstallInterruptHandling();
    SetExitCode(RunScanLost(*options));
  });
}

}  // namespace kovra::cli
