// kovra recover FILE.kvi --out DIR [--source SOURCE] [PATTERN ...]: writes the items of a saved scan,
// all of them or those whose path in the tree matches a pattern, read from the scanned medium.
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/ScanOutputs.h"
#include "core/bytes/Utf16.h"
#include "filesystems/VolumeDetection.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "session/ScanInfo.h"

namespace kovra::cli {
namespace {

// Reopens a saved scan together with its medium and writes the chosen items into a folder. The
// parsed options sit in a shared RecoverOptions that the subcommand's callback hands to
// RunRecover. That calls OpenSavedScan to fill a LoadedScan, then passes its drive and tree to
// RecoverToFolder and, when a report was asked for, to WriteReportFile. Steps report by exit code,
// and a failure while opening ends the command before an item is written. OpenSavedScan stays
// outside the unnamed namespace because the report command calls it too.
struct RecoverOptions {
  std::string m_strPath;
  std::string m_strOut;
  std::string m_strSource;
  std::vector<std::string> m_patterns;
  std::string m_strReportPath;
  FilterOptions m_filter;
  std::string m_strLayout = "tree";
};

}  // namespace

// Errors are printed here, so callers just pass the code on. An empty `outFolder` skips the folder
// check and an empty `check` skips the caller's test.
int OpenSavedScan(const std::string& path, const std::string& source, LoadedScan& scan, const std::string& outFolder,
                  const std::function<int(const ScanInfoHeader&)>& check) {
  ScanInfoHeader header;
  std::unique_ptr<ResultNode> root;
  const ScanInfoOutcome read = ReadScanInfoFile(path, header, root);
  if (!read.Ok()) {
    // The path goes in front only when the message does not hold it already, so it is not shown
    // twice.
    PrintError(read.m_strMessage.find(path) == std::string::npos ? path + ": " + read.m_strMessage
                                                                 : read.m_strMessage);
    return kExitOther;
  }
  // At this point only the .kvi file has been read, so a refusal by the caller costs no access to
  // the medium.
  if (check)
    if (const int rc = check(header); rc != kExitOk) return rc;
  // The output is checked before the medium is read.
  const std::u16string medium = source.empty() ? header.m_strDeviceName : SourceName(source);
  if (!outFolder.empty())
    if (const int rc = CheckOutputFolder(outFolder, medium, "output folder"); rc != kExitOk) return rc;

  auto discovery = platform::CreateSystemDriveDiscovery();
  CSystemMediumIdentity identity(*discovery);
  ScanInfoLoadOptions load;
  load.m_pIdentity = &identity;
  // Both kinds of scan pass through here, so the method follows the drive: nonzero
  // m_nRecoveryMethod gives Lost, 0 gives Deleted.
  load.m_fnApplyVolumeRange = [](NIMB_CDiskDrive& drive, const ScanInfoVolumeRange& range, std::string& why) {
    return ApplyVolumeRange(drive, range, drive.m_nRecoveryMethod ? RecoveryMethod::Lost : RecoveryMethod::Deleted,
                            why);
  };
  load.m_fnOpener = SourceOpener();
  if (!source.empty()) load.m_strSource = medium;
  // The result of the detection is dropped: a medium without a recognised file system, which can
  // still have been carved, is not refused at this step.
  load.m_fnPrepareVolume = [](NIMB_CDiskDrive& drive) { DetectVolumeLayout(drive); };

  std::unique_ptr<NIMB_CDiskDrive> drive;
  const ScanInfoOutcome outcome = OpenScanInfoSource(header, load, drive);
  // Reads like "NAME (SIZE, serial X)"; the serial is left out when m_nDriveKind is 0.
  const std::string scanned = Utf16ToUtf8(header.m_strDeviceName) + " (" + SizeText(header.m_nDeviceSize) +
                              (header.m_nDriveKind ? ", serial " + Utf16ToUtf8(header.m_strSerialNumber) : "") + ")";
  switch (outcome.m_nStatus) {
    case ScanInfoStatus::Ok:
      break;
    case ScanInfoStatus::SourceUnavailable:
      PrintError(outcome.m_strMessage +
                 (source.empty() ? " If the medium or image has moved, name it with --source PATH." : ""));
      return kExitSource;
    case ScanInfoStatus::WrongDrive:
      PrintError(outcome.m_strMessage + " The scan was made of " + scanned +
                 (source.empty() ? "; --source names the medium when it has moved."
                                 : ", and " + source + " is another medium."));
      return kExitOther;
    default:
      PrintError(outcome.m_strMessage);
      return kExitOther;
  }
  // The caller's `scan` is filled only after the last check, so a failed call leaves it as it was.
  scan.m_header = std::move(header);
  scan.m_pRoot = std::move(root);
  scan.m_pDrive = std::move(drive);
  return kExitOk;
}

namespace {

int RunRecover(const RecoverOptions& options) {
  // The filters are checked against the scan before anything is opened or written.
  ItemFilter filter;
  // The recovery method is known only once the header is read, so the filter is built from inside
  // OpenSavedScan. It lands in the local `filter`, which RecoverToFolder uses afterwards.
  auto checkFilter = [&](const ScanInfoHeader& header) {
    return MakeItemFilter(options.m_filter, header.m_nRecoveryMethod, filter);
  };
  LoadedScan scan;
  if (const int opened = OpenSavedScan(options.m_strPath, options.m_strSource, scan, options.m_strOut, checkFilter);
      opened != kExitOk) return opened;
  // Hashes are taken while writing only when a report will show them.
  RecoveryRecord record;
  RecoveryRecord* const keep = options.m_strReportPath.empty() ? nullptr : &record;
  int code = RecoverToFolder(*scan.m_pDrive, *scan.m_pRoot, options.m_strOut, options.m_patterns, keep, filter,
                             options.m_strLayout == "original");
  // The report is written even when the recovery returned an error code. That earlier code wins; a
  // failed report sets the exit code only after a recovery that returned kExitOk.
  if (!options.m_strReportPath.empty()) {
    const int reported = WriteReportFile(options.m_strReportPath, *scan.m_pDrive, *scan.m_pRoot, &record);
    if (code == kExitOk) code = reported;
  }
  return code;
}

}  // namespace

void AddRecoverCommand(CLI::App& app) {
  auto options = std::make_shared<RecoverOptions>();
  CLI::App* cmd = app.add_subcommand("recover", "Write the items of a saved scan (.kvi) into a folder");
  cmd->add_option("FILE", options->m_strPath, "Scan info file (.kvi)")->required();
  cmd->add_option("PATTERN", options->m_patterns,
                  "Only items whose path in the tree matches (FileType/jpeg/*, *.jpeg, Data/DCIM/**)");
  cmd->add_option("--out", options->m_strOut, "Folder to write into (created when missing)")->required();
  cmd->add_option("--source", options->m_strSource, "Read from this medium instead of the one the scan names");
  AddFilterOptions(*cmd, options->m_filter);
  // Other values are refused while parsing, which is why RunRecover compares with "original" alone
  // and treats the rest as the tree layout.
  cmd->add_option("--layout", options->m_strLayout,
                  "tree: the folders of the scan's tree (FileType/jpeg/...); original: carved files that took an "
                  "old name go into their old folders (DCIM/100CANON/...)")
      ->check(CLI::IsMember({"tree", "original"}));
  AddRescueMapOption(*cmd);
  AddReportOption(*cmd, options->m_strReportPath);
  // The lambda holds its own reference to the options, which keeps them alive after this function
  // returns and until parsing has filled them.
  cmd->callback([options] {
    InstallInterruptHandling();
    const int code = RunRecover(*options);
    // A Ctrl-C can arrive when the recovery itself still returns kExitOk, for example during the
    // report. It then turns the code into kExitInterrupted, while an error code is kept.
    SetExitCode(code == kExitOk && WasInterrupted() ? kExitInterrupted : code);
  });
}

}  // namespace kovra::cli
