// kovra recover FILE.kvi --out DIR [--source SOURCE] [PATTERN ...]: writes the items of a saved scan,
// all of them or those whose path in the tree matches a pattern, read from the scanned medium.
#include <iostream>
#include <memory>

#include "cli/Commands.h"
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

struct RecoverOptions {
  std::string m_strPath;
  std::string m_strOut;
  std::string m_strSource;
  std::vector<std::string> m_patterns;
  std::string m_strReportPath;
};

}  // namespace

int OpenSavedScan(const std::string& path, const std::string& source, LoadedScan& scan) {
  auto discovery = platform::CreateSystemDriveDiscovery();
  CSystemMediumIdentity identity(*discovery);
  ScanInfoLoadOptions load;
  load.m_pIdentity = &identity;
  load.m_fnApplyVolumeRange = [](NIMB_CDiskDrive& drive, const ScanInfoVolumeRange& range, std::string& why) {
    return ApplyVolumeRange(drive, range, drive.m_nRecoveryMethod ? RecoveryMethod::Lost : RecoveryMethod::Deleted,
                            why);
  };
  load.m_fnOpener = SourceOpener();
  if (!source.empty()) load.m_strSource = SourceName(source);
  load.m_fnPrepareVolume = [](NIMB_CDiskDrive& drive) { DetectVolumeLayout(drive); };

  const ScanInfoOutcome outcome = LoadScanInfo(path, load, scan);
  switch (outcome.m_nStatus) {
    case ScanInfoStatus::Ok:
      return kExitOk;
    case ScanInfoStatus::SourceUnavailable:
      PrintError(outcome.m_strMessage);
      return kExitSource;
    case ScanInfoStatus::WrongDrive:
      PrintError(outcome.m_strMessage + (source.empty() ? " (--source names the medium when it has moved)" : ""));
      return kExitOther;
    default:
      PrintError(outcome.m_strMessage);
      return kExitOther;
  }
}

namespace {

int RunRecover(const RecoverOptions& options) {
  LoadedScan scan;
  if (const int opened = OpenSavedScan(options.m_strPath, options.m_strSource, scan); opened != kExitOk) return opened;
  RecoveryRecord record;
  int code = RecoverToFolder(*scan.m_pDrive, *scan.m_pRoot, options.m_strOut, options.m_patterns, &record);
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
  AddRescueMapOption(*cmd);
  AddReportOption(*cmd, options->m_strReportPath);
  cmd->callback([options] { SetExitCode(RunRecover(*options)); });
}

}  // namespace kovra::cli
