#pragma once
// The subcommands of `kovra`, one file each, and what they share.
#include <string>

#include <CLI/CLI.hpp>

#include <memory>

#include "core/CarvingEngine.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"

namespace kovra::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitOther = 1,
  kExitUsage = 2,
  kExitSource = 3,       // the source cannot be opened or read
  kExitInterrupted = 4,  // cancelled; what was found is kept
};

// Set by a subcommand's callback; main returns it.
void SetExitCode(int code);
int ExitCodeValue();

// Writes one sentence to stderr: "kovra: <text>".
void PrintError(const std::string& text);

// Options every scan command shares.
struct ScanOutputOptions {
  std::string m_strSavePath;    // --save FILE.kvi
  std::string m_strRecoverDir;  // --recover DIR
  bool m_bJson = false;         // --json
  std::string m_strReportPath;  // --report FILE (.xml DFXML, .csv, else text)
};

// After a scan of `drive` produced the tree below `root`: prints what was found, saves the scan-info file
// and recovers the files as the options ask. Returns the exit code (kExitInterrupted when `interrupted`
// and everything else went well).
int FinishScan(const ScanOutputOptions& options, NIMB_CDiskDrive& drive, ResultNode* root, bool interrupted);

// The opener every command reads its source through: block devices, raw, split and Expert Witness images,
// and, after UseRescueMap, the image read through the unreadable ranges of that map.
BlockDeviceOpener SourceOpener();
// Adds `--map FILE` to `cmd`: the source is an image read through the unreadable ranges of that rescue map,
// so that what the copy could not read counts as unreadable instead of as zeros. A map that cannot be
// read is a usage error.
void AddRescueMapOption(CLI::App& cmd);

// Makes a source path absolute (device names "0", "E:" are kept as they are).
std::u16string SourceName(const std::string& source);

// Opens SOURCE for a scan of `method` as the drive page would: a drive or volume of the system's listing
// (by its device path) with the identity the listing gives it; with `partition` > 0, that partition of the
// medium (a disk image, or a disk) read whole; anything else as it is. Returns kExitOk with `drive` set, or
// the exit code after printing why (kExitSource: cannot be opened; kExitUsage: no such partition).
int OpenScanSource(const std::string& source, uint32_t partition, RecoveryMethod method,
                   std::unique_ptr<NIMB_CDiskDrive>& drive);

void AddScanLostCommand(CLI::App& scan);
void AddScanDeletedCommand(CLI::App& scan);
void AddShowCommand(CLI::App& app);
void AddRecoverCommand(CLI::App& app);
void AddDrivesCommand(CLI::App& app);
void AddFormatsCommand(CLI::App& app);
void AddReportCommand(CLI::App& app);
// Keeps the command line for the reports' provenance.
void RememberCommandLine(int argc, char** argv);

// Adds `--report FILE` to `cmd`, stored in `path`.
void AddReportOption(CLI::App& cmd, std::string& path);

// "kovra VERSION" and the versions of the libraries that read media.
std::string VersionText();

}  // namespace kovra::cli
