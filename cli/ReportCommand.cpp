// kovra report FILE.kvi --out REPORT [--source SOURCE]     a report of a saved scan
// and the --report option of the scan and recover commands.
#include <filesystem>
#include <iostream>

#include "cli/Commands.h"
#include "cli/ScanOutputs.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "session/DriveOpen.h"

namespace kovra::cli {
namespace {

// Writes reports of scans, either as a command of its own on a saved scan or as a step of the
// commands that take --report. RunReport reopens the scan through OpenSavedScan and has no
// recovery record to pass, while a recovery passes the one it filled. Both paths meet in
// WriteReportFile. The command line is kept in a string shared across the file, so
// RememberCommandLine has to run before a report is written for the report's context to carry it.
struct ReportOptions {
  std::string m_strPath;
  std::string m_strOut;
  std::string m_strSource;
};

std::string g_strCommandLine;

int RunReport(const ReportOptions& options) {
  LoadedScan scan;
  // No output folder is passed on, since WriteReportFile tests the report's own folder once the
  // drive is open.
  if (const int opened = OpenSavedScan(options.m_strPath, options.m_strSource, scan); opened != kExitOk) return opened;
  return WriteReportFile(options.m_strOut, *scan.m_pDrive, *scan.m_pRoot, nullptr);
}

}  // namespace

void RememberCommandLine(int argc, char** argv) {
  // Clearing first makes a second call replace the text instead of adding to it.
  g_strCommandLine.clear();
  for (int i = 0; i < argc; ++i) g_strCommandLine += (i ? " " : "") + std::string(argv[i]);
}

int WriteReportFile(const std::string& path, NIMB_CDiskDrive& drive, const ResultNode& root,
                    const RecoveryRecord* record) {
  // A bare name such as "out.xml" has an empty parent path; making it absolute first yields the
  // current folder, which can then be compared with the medium.
  const std::string folder = std::filesystem::absolute(path).parent_path().string();
  if (platform::FolderLiesOnSource(folder, drive.m_strDeviceName)) {
    PrintError("the report " + path + " would be written onto " + Utf16ToUtf8(drive.m_strDeviceName) +
               ", the medium being recovered; write it on another drive.");
    return kExitUsage;
  }
  ReportContext context;
  context.m_strSource = Utf16ToUtf8(drive.m_strDeviceName);
  context.m_strMethod = drive.m_nRecoveryMethod ? "Lost Recovery" : "Deleted Recovery";
  context.m_strCommandLine = g_strCommandLine;
  context.m_strVersion = KOVRA_VERSION;
  // Carved positions count from the first sector the scan read; a partition carved on its own starts
  // further into the medium.
  if (drive.m_nRecoveryMethod)
    if (const std::optional<VolumeRange> range = VolumeRangeOf(drive)) context.m_nCarvedBase = range->m_nStartByte;
  std::string error;
  // Stands in as an empty record when the caller passes null, because WriteScanReport is given a
  // record and not a pointer.
  const RecoveryRecord none;
  if (!WriteScanReport(path, ReportFormatOf(path), root, &drive, record ? *record : none, context, error)) {
    PrintError(error);
    return kExitOther;
  }
  std::cerr << "Report written to " << path << "." << std::endl;
  return kExitOk;
}

void AddReportOption(CLI::App& cmd, std::string& path) {
  cmd.add_option("--report", path,
                 "Write a report: DFXML for .xml, CSV for .csv, else a summary per format; hashes of recovered files");
}

void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand("report", "Write a report (DFXML, CSV or a summary) of a saved scan (.kvi)");
  cmd->add_option("FILE", options->m_strPath, "Scan info file (.kvi)")->required();
  cmd->add_option("--out", options->m_strOut, "Report file: .xml DFXML, .csv CSV, anything else a summary")
      ->required();
  cmd->add_option("--source", options->m_strSource, "Read from this medium instead of the one the scan names");
  AddRescueMapOption(*cmd);
  cmd->callback([options] { SetExitCode(RunReport(*options)); });
}

}  // namespace kovra::cli
