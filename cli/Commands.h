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
  kExitOverwritten = 5,  // files were written whose clusters newer files own, wholly or partly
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
  bool m_bList = false;         // --list: every item instead of the summary
  std::string m_strReportPath;  // --report FILE (.xml DFXML, .csv, else text)
  bool m_bForce = false;        // --force: --save may replace an existing file
};

// Adds --save, --force, --recover, --json and --list to a scan command.
void AddScanOutputOptions(CLI::App& cmd, ScanOutputOptions& options);

// Checks every output the options name before the source `source` is read: the folders are created (a
// missing parent of --save too) and must take a file, nothing may lie on the source, and --save must not
// replace a file without --force (`mayReplace`: this file may be replaced anyway). Prints why and returns
// kExitUsage on the first problem, kExitOk when all is well.
int CheckScanOutputs(const ScanOutputOptions& options, const std::u16string& source,
                     const std::string& mayReplace = {});

// Creates `folder` when missing and checks that a file can be made in it and that it does not lie on
// `source`. Prints why and returns kExitUsage when not. `what` names the folder's use in the message.
int CheckOutputFolder(const std::string& folder, const std::u16string& source, const std::string& what);

// How a scan ended, for the listing and the scan-info file.
struct ScanEnd {
  bool m_bInterrupted = false;
  uint64_t m_nNextSector = 0;    // Lost Recovery: the first sector not examined
  uint64_t m_nTotalSectors = 0;  // Lost Recovery: sectors in all
  std::string m_strFormats;      // Lost Recovery: the format list it ran with
};

// After a scan of `drive` produced the tree below `root`: prints what was found, saves the scan-info file
// and recovers the files as the options ask. Returns the exit code (kExitInterrupted when the scan or the
// command was interrupted and everything else went well).
int FinishScan(const ScanOutputOptions& options, NIMB_CDiskDrive& drive, ResultNode* root, const ScanEnd& end);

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
