// kovra show FILE.kvi [--json]: the drive and the result tree a scan-info file holds. No device is opened.
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/ScanOutputs.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FileSystems.h"
#include "session/ScanInfo.h"

namespace kovra::cli {
namespace {

struct ShowOptions {
  std::string m_strPath;
  bool m_bJson = false;
  bool m_bList = false;
  FilterOptions m_filter;
};

// The unknown kind is answered before the table is asked, and a kind the table has no row for
// still prints, with its number. A saved scan can therefore be shown whatever byte its header
// holds.
std::string FileSystemName(uint8_t kind) {
  if (kind == kFsKindUnknown) return "none";
  const FileSystemRow* row = FindFileSystem(kind);
  return row ? row->m_pszLabel : "unknown (" + std::to_string(kind) + ")";
}

// High half first, both halves padded to four digits: 0x00AB12CD becomes "00AB-12CD". That is nine
// characters and the terminator, well within the buffer.
std::string HexSerial(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", v >> 16, v & 0xFFFF);
  return text;
}

// Works in a fixed order: read the file, build the filter, pick the nodes, count them, then print
// JSON or text. The first two steps can end it early with an exit code.
int RunShow(const ShowOptions& options) {
  ScanInfoHeader header;
  std::unique_ptr<ResultNode> root;
  const ScanInfoOutcome outcome = ReadScanInfoFile(options.m_strPath, header, root);
  if (!outcome.Ok()) {
    // The path goes in front only when the message does not name it already, so it is not printed
    // twice.
    PrintError(outcome.m_strMessage.find(options.m_strPath) == std::string::npos
                   ? options.m_strPath + ": " + outcome.m_strMessage
                   : outcome.m_strMessage);
    return kExitOther;
  }
  ItemFilter filter;
  // MakeItemFilter has already printed why it refused, so its code is passed on without another
  // message.
  if (const int rc = MakeItemFilter(options.m_filter, header.m_nRecoveryMethod, filter); rc != kExitOk) return rc;
  // Declared outside the `if` because `only` points into it and is used until the end of the
  // function. Null and an empty set differ: null shows every node, an empty set shows none.
  RecoverSelection kept;
  ShownNodes only = nullptr;
  if (!filter.Empty()) {
    kept = SelectForRecovery(*root, {}, filter);
    only = &kept.m_wanted;
  }
  // Counted over the same nodes as the output below, so totals and listing agree under a filter.
  const TreeTotals totals = CountResultTree(*root, header.m_nDeviceSize, only);
  // Also decides which serial is meaningful: the text of a physical drive or the 32-bit number of
  // a volume.
  const bool physical = header.m_nDriveKind != 0;
  const std::string method = header.m_nRecoveryMethod ? "Lost Recovery" : "Deleted Recovery";

  // JSON holds the whole (filtered) tree, so --list changes nothing here. The branch returns
  // before any text could mix with the document.
  if (options.m_bJson) {
    nlohmann::ordered_json doc = {
        {"scanInfo", options.m_strPath},
        {"recoveryMethod", header.m_nRecoveryMethod ? "lost" : "deleted"},
        {"driveKind", physical ? "physical" : "volume"},
        {"device", Utf16ToUtf8(header.m_strDeviceName)},
        {"deviceSize", header.m_nDeviceSize},
        {"fileSystem", FileSystemName(header.m_nFileSystem)},
        {"files", totals.m_nFiles},
        {"folders", totals.m_nFolders},
        {"bytes", totals.m_nBytes},
        {"damaged", totals.m_nDamaged},
    };
    if (physical) doc["serialNumber"] = Utf16ToUtf8(header.m_strSerialNumber);
    else doc["volumeSerial"] = header.m_nVolumeSerial;
    // The key is left out when there is no range, so a reader can tell that from a range starting
    // at byte 0.
    if (header.m_bHasVolumeRange)
      doc["volumeRange"] = {{"startByte", header.m_nVolumeStartByte}, {"lengthBytes", header.m_nVolumeLengthBytes}};
    doc["interrupted"] = header.m_bInterrupted;
    // A position is given only when the total is known; otherwise "interrupted" stands alone. The
    // text output makes the same distinction.
    if (header.m_bInterrupted && header.m_nTotalSectors) {
      doc["nextSector"] = header.m_nNextSector;
      doc["totalSectors"] = header.m_nTotalSectors;
    }
    if (!header.m_strFormats.empty()) doc["formats"] = header.m_strFormats;
    // `doc` must be complete by now: the tree is written after its members straight to the stream
    // and never becomes part of `doc`.
    WriteJsonWithTree(std::cout, doc, *root, only);
    std::cout.flush();
    return kExitOk;
  }

  std::cout << "Scan info:   " << options.m_strPath << "\n"
            << "Method:      " << method << "\n"
            << "Drive:       " << (physical ? "physical drive " : "volume ") << Utf16ToUtf8(header.m_strDeviceName)
            << ", " << SizeText(header.m_nDeviceSize) << "\n";
  if (header.m_bHasVolumeRange)
    std::cout << "Volume at:   byte " << header.m_nVolumeStartByte << ", " << SizeText(header.m_nVolumeLengthBytes)
              << "\n";
  std::cout << "File system: " << FileSystemName(header.m_nFileSystem) << "\n"
            << "Serial:      "
            << (physical ? Utf16ToUtf8(header.m_strSerialNumber) : HexSerial(header.m_nVolumeSerial)) << "\n";
  if (!header.m_strFormats.empty()) std::cout << "Formats:     " << header.m_strFormats << "\n";
  if (header.m_bInterrupted && header.m_nTotalSectors)
    std::cout << "Interrupted: at sector " << header.m_nNextSector << " of " << header.m_nTotalSectors
              << "; go on with: kovra scan lost " << Utf16ToUtf8(header.m_strDeviceName) << " --resume "
              << options.m_strPath << "\n";
  else if (header.m_bInterrupted)
    std::cout << "Interrupted: yes, the scan was stopped before its end\n";
  std::cout << "\n";
  // The values fill TreeListing by position (folders, details, medium size, nodes), so a change to
  // the order of its fields must be made here too.
  if (options.m_bList) PrintResultTree(std::cout, *root, TreeListing{true, true, header.m_nDeviceSize, only});
  else PrintResultSummary(std::cout, *root, only);
  std::cout << totals.m_nFiles << " file" << (totals.m_nFiles == 1 ? "" : "s") << ", " << SizeText(totals.m_nBytes)
            << ", in " << totals.m_nFolders << " folder" << (totals.m_nFolders == 1 ? "" : "s")
            << (filter.Empty() ? "" : ", of the state, formats and condition asked for") << "." << std::endl;
  PrintDamagedLine(std::cout, totals);
  // The hint goes to stderr, which keeps it out of a listing redirected to a file or pipe.
  if (!options.m_bList && totals.m_nFiles) std::cerr << "kovra: --list shows every item." << std::endl;
  return kExitOk;
}

}  // namespace

void AddShowCommand(CLI::App& app) {
  // The parser stores into these options after this function has returned. The callback's copy of
  // the shared pointer keeps them alive until then.
  auto options = std::make_shared<ShowOptions>();
  CLI::App* cmd = app.add_subcommand("show", "List the drive and the found items a saved scan (.kvi) holds");
  cmd->add_option("FILE", options->m_strPath, "Scan info file (.kvi)")->required();
  cmd->add_flag("--json", options->m_bJson, "Print the scan as JSON");
  cmd->add_flag("--list", options->m_bList, "List every item instead of a summary per folder");
  AddFilterOptions(*cmd, options->m_filter);
  // A callback returns nothing, so the result is handed over by SetExitCode, and main ends with
  // ExitCodeValue.
  cmd->callback([options] { SetExitCode(RunShow(*options)); });
}

}  // namespace kovra::cli
