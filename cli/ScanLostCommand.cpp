// kovra scan lost SOURCE [--formats LIST] [--save FILE.kvi] [--recover DIR] [--json]
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/CarvingEngine.h"
#include "core/Catalogue.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "scanners/ScannerFactory.h"

namespace kovra::cli {
namespace {

struct ScanLostOptions {
  std::string m_strSource;
  std::string m_strFormats = "all";
  uint32_t m_nPartition = 0;  // --partition N: carve only that partition of SOURCE
  ScanOutputOptions m_output;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Ticks the rows LIST names, as clicks on the format page would. Returns false (message printed) on an
// unknown name.
bool TickFormats(CFormatTree& tree, const std::string& list) {
  std::stringstream in(list);
  std::string item;
  bool any = false;
  while (std::getline(in, item, ',')) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.empty()) continue;
    const std::string key = Lower(item);
    CFormatTree::Row* row = nullptr;
    if (key == "all") row = &tree.Top();
    else if (key == "images") row = tree.FindRow("Images");
    else if (key == "audio-video" || key == "audio/video" || key == "audio") row = tree.FindRow("Audio/Video");
    else if (key == "docs") row = tree.FindRow("Docs");
    else row = tree.FindRow(item);
    if (!row || row == tree.FindRow("File Formats") && key != "all") {
      PrintError("unknown format \"" + item + "\"; use catalogue labels such as JPG, CR2, MP4, or images, "
                 "audio-video, docs, all.");
      return false;
    }
    if (row->State() != 1) tree.ToggleCheck(*row);
    any = true;
  }
  if (!any) {
    PrintError("--formats names no format.");
    return false;
  }
  return true;
}

int RunScanLost(const ScanLostOptions& options) {
  // The format list is checked before the source is touched: a usage error stays a usage error.
  CFormatTree tree(&CreateScanner);
  if (!TickFormats(tree, options.m_strFormats)) return kExitUsage;
  std::unique_ptr<NIMB_CDiskDrive> drive;
  if (const int rc = OpenScanSource(options.m_strSource, options.m_nPartition, RecoveryMethod::Lost, drive); rc != kExitOk)
    return rc;
  std::vector<std::string> missing;
  for (CFormatTree::Row* row : tree.FormatRows())
    if (row->State() == 1 && !row->m_bAvailable) missing.push_back(row->m_strLabel);
  ScanState state;
  CScannerList scanners;
  tree.CollectSelectedScanners(scanners, drive.get(), &state);
  if (!missing.empty()) {
    std::string text;
    for (const auto& m : missing) text += (text.empty() ? "" : ", ") + m;
    std::cerr << "kovra: not available yet: " << text << std::endl;
  }
  if (scanners.Empty()) {
    PrintError("none of the chosen formats can be scanned by this build.");
    return kExitUsage;
  }

  ResultNode* root = CreateResultRoot();
  std::unique_ptr<ResultNode> rootOwner(root);
  CProgressPrinter progress("Scanning", kSectorBytes);
  ScanJob job;
  job.m_nMethod = RecoveryMethod::Lost;
  job.m_pDevice = drive.get();
  job.m_pScanners = &scanners;
  job.m_pState = &state;
  job.m_pObserver = &progress;
  job.m_ppRoot = &root;

  state.m_nState = kStateScanning;
  InstallInterruptHandler(&state);
  std::thread worker([&job] { ScanThreadProc(job); });
  worker.join();
  RemoveInterruptHandler();
  const bool interrupted = state.m_nProgressDone.load() < state.m_nProgressTotal.load();
  if (interrupted) std::cerr << "kovra: scan interrupted; keeping what was found." << std::endl;
  return FinishScan(options.m_output, *drive, root, interrupted);
}

}  // namespace

void AddScanLostCommand(CLI::App& scan) {
  auto options = std::make_shared<ScanLostOptions>();
  CLI::App* cmd = scan.add_subcommand("lost", "Carve a whole drive or image for files by their content");
  cmd->add_option("SOURCE", options->m_strSource, "Image file, block device, or drive number")->required();
  cmd->add_option("--partition", options->m_nPartition,
                  "Carve only partition N of SOURCE (numbers as kovra drives --image lists them)");
  cmd->add_option("--formats", options->m_strFormats,
                  "Comma-separated catalogue labels (JPG, CR2, MP4...), groups (images, audio-video, docs) or all");
  cmd->add_option("--save", options->m_output.m_strSavePath, "Save the scan to a .kvi file");
  cmd->add_option("--recover", options->m_output.m_strRecoverDir, "Write every found file into this folder");
  cmd->add_flag("--json", options->m_output.m_bJson, "Print the result tree as JSON");
  AddRescueMapOption(*cmd);
  AddReportOption(*cmd, options->m_output.m_strReportPath);
  cmd->callback([options] { SetExitCode(RunScanLost(*options)); });
}

}  // namespace kovra::cli
