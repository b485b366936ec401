// After a scan: the list of what was found, the scan-info file, the recovered files. The listing and the
// recovery are shared with `show` and `recover`.
#include "cli/ScanOutputs.h"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "core/ScanState.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "recovery/RecoverTree.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "session/ScanInfo.h"

namespace kovra::cli {
namespace {

// A name from a medium or a scan-info file, made harmless for a terminal (no control characters).
std::string Printable(std::u16string_view text) {
  std::string out = Utf16ToUtf8(text);
  for (char& c : out)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string DosDateText(uint16_t date) {
  if (date == 0) return "-";
  return fmt::format("{:04}-{:02}-{:02}", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
}

const char* StateText(const ResultNode& node) {
  if (node.m_nOrigin != 0) return "carved";
  return (node.m_nAttributes & kAttrPresent) ? "existing" : "deleted";
}

// Calls `visit(node, path)` for every node below `root` in tree order (a node before its children).
template <typename Visit>
void WalkTree(const ResultNode& root, Visit visit) {
  std::vector<std::pair<const ResultNode*, std::u16string>> pending;
  auto pushChildren = [&pending](const ResultNode& parent, const std::u16string& prefix) {
    const size_t at = pending.size();
    for (const ResultNode* c = parent.m_pFirstChild; c; c = c->m_pNextSibling)
      pending.emplace_back(c, prefix.empty() ? c->m_pszName : prefix + u'/' + c->m_pszName);
    std::reverse(pending.begin() + std::ptrdiff_t(at), pending.end());
  };
  pushChildren(root, {});
  while (!pending.empty()) {
    auto [node, path] = std::move(pending.back());
    pending.pop_back();
    visit(*node, path);
    pushChildren(*node, path);
  }
}

nlohmann::ordered_json NodeJson(const ResultNode& node, const std::u16string& path) {
  auto date = [](uint16_t d) { return d ? nlohmann::ordered_json(DosDateText(d)) : nlohmann::ordered_json(nullptr); };
  nlohmann::ordered_json j = {
      {"name", Utf16ToUtf8(node.m_pszName)},
      {"path", Utf16ToUtf8(path)},
      {"folder", node.IsFolder()},
      {"size", node.m_nSize},
      {"start", node.m_nStart},
      {"end", node.m_nEnd},
      {"id", node.m_nId},
      {"parentId", node.m_nParentId},
      {"created", date(node.m_nCreatedDate)},
      {"modified", date(node.m_nModifiedDate)},
      {"attributes", node.m_nAttributes},
      {"state", StateText(node)},
      {"origin", node.m_nOrigin},
      {"dataOffset", node.m_nDataOffset},
  };
  if (node.IsFolder() || node.m_pFirstChild) j["children"] = nlohmann::ordered_json::array();
  return j;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return digits + " bytes";
  double v = double(bytes);
  int u = -1;
  while (v >= 1000 && u < 5) {
    v /= 1000;
    ++u;
  }
  return fmt::format("{} bytes ({:.1f} {})", digits, v, units[u]);
}

void PrintResultTree(std::ostream& out, const ResultNode& root, const TreeListing& listing) {
  if (listing.m_bDetails)
    out << fmt::format("{:>12}  {:>14}  {:<10}  {:<10}  {:<8}  {}\n", "Sector", "Size", "Modified", "Created",
                       "State", "Path");
  else
    out << fmt::format("{:>12}  {:>14}  {}\n", "Sector", "Size", "Path");
  WalkTree(root, [&](const ResultNode& node, const std::u16string& path) {
    const bool folder = node.IsFolder();
    if (folder && !listing.m_bFolders) return;
    const std::string sector = folder && node.m_nStart == 0 ? "-" : std::to_string(node.m_nStart);
    const std::string size = folder ? "-" : std::to_string(node.m_nSize);
    const std::string shown = Printable(path) + (folder ? "/" : "");
    if (listing.m_bDetails)
      out << fmt::format("{:>12}  {:>14}  {:<10}  {:<10}  {:<8}  {}\n", sector, size, DosDateText(node.m_nModifiedDate),
                         DosDateText(node.m_nCreatedDate), StateText(node), shown);
    else
      out << fmt::format("{:>12}  {:>14}  {}\n", sector, size, shown);
  });
}

nlohmann::ordered_json ResultTreeJson(const ResultNode& root) {
  nlohmann::ordered_json top = NodeJson(root, {});
  top["children"] = nlohmann::ordered_json::array();
  // Depth first with an explicit stack. A node's JSON is placed in its parent's "children" before its own
  // children are filled; the parent's array only grows again after that subtree is complete, so the
  // target pointers on the stack stay valid.
  std::vector<std::tuple<const ResultNode*, std::u16string, nlohmann::ordered_json*>> pending;
  auto pushChildren = [&pending](const ResultNode& parent, const std::u16string& prefix,
                                 nlohmann::ordered_json* target) {
    const size_t at = pending.size();
    for (const ResultNode* c = parent.m_pFirstChild; c; c = c->m_pNextSibling)
      pending.emplace_back(c, prefix.empty() ? c->m_pszName : prefix + u'/' + c->m_pszName, target);
    std::reverse(pending.begin() + std::ptrdiff_t(at), pending.end());
  };
  pushChildren(root, {}, &top["children"]);
  while (!pending.empty()) {
    auto [node, path, target] = std::move(pending.back());
    pending.pop_back();
    target->push_back(NodeJson(*node, path));
    nlohmann::ordered_json& mine = target->back();
    if (node->m_pFirstChild) pushChildren(*node, path, &mine["children"]);
  }
  return top;
}

TreeTotals CountResultTree(const ResultNode& root) {
  TreeTotals totals;
  WalkTree(root, [&](const ResultNode& node, const std::u16string&) {
    if (node.IsFolder()) {
      ++totals.m_nFolders;
    } else {
      ++totals.m_nFiles;
      totals.m_nBytes += node.m_nSize;
    }
  });
  return totals;
}

int RecoverToFolder(NIMB_CDiskDrive& drive, const ResultNode& root, const std::string& folder,
                    const std::vector<std::string>& patterns) {
  namespace fs = std::filesystem;
  std::vector<std::u16string> globs;
  for (const auto& p : patterns) globs.push_back(Utf8ToUtf16(p));
  if (!globs.empty() && SelectForRecovery(root, globs).m_nSelected == 0) {
    PrintError("no item in the scan matches the given pattern" + std::string(globs.size() > 1 ? "s" : "") +
               " (paths look like FileType/jpeg/file0.jpeg; see `kovra show`).");
    return kExitOther;
  }
  if (platform::FolderLiesOnSource(folder, drive.m_strDeviceName)) {
    PrintError("the output folder " + folder + " is on " + Utf16ToUtf8(drive.m_strDeviceName) +
               ", the medium being recovered; writing there could overwrite the files being recovered. "
               "Choose a folder on another drive.");
    return kExitUsage;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    PrintError("cannot create the output folder " + folder + ": " +
               (ec ? ec.message() : std::string("a file of that name exists")) + ".");
    return kExitOther;
  }

  ScanState state;
  state.m_nState = kStateScanning;
  CProgressPrinter progress("Recovering", 1);
  RecoverRequest request;
  request.m_patterns = globs;
  request.m_progress = {&state, &progress};
  request.m_fnOnItem = [](const RecoverItemReport& report) {
    const WriteOutcome& o = report.m_outcome;
    if (o.m_nStatus == WriteStatus::Skipped)
      std::cerr << "\nkovra: skipped " << Printable(report.m_strTreePath) << ": " << o.m_strMessage << std::endl;
    else if (o.m_nStatus == WriteStatus::Incomplete || o.m_nStatus == WriteStatus::Interrupted)
      std::cerr << "\nkovra: " << o.m_strMessage << std::endl;
  };
  RecoverSummary summary;
  InstallInterruptHandler(&state);
  try {
    summary = RecoverResultTree(root, folder, drive, request);
  } catch (const CRecoveryAbort& e) {
    RemoveInterruptHandler();
    progress.OnScanFinished();
    PrintError(e.what());
    return kExitOther;
  }
  RemoveInterruptHandler();
  progress.OnScanFinished();

  std::cerr << "Recovered " << summary.m_nFiles << " file" << (summary.m_nFiles == 1 ? "" : "s") << ", "
            << SizeText(summary.m_nBytes) << ", to " << folder << "." << std::endl;
  if (summary.m_bInterrupted) {
    PrintError("recovery interrupted; the files written so far are kept.");
    return kExitInterrupted;
  }
  if (summary.m_nIncomplete) {
    PrintError(std::to_string(summary.m_nIncomplete) + " file(s) could not be read completely from " +
               Utf16ToUtf8(drive.m_strDeviceName) + "; what could be read was written.");
    return kExitSource;
  }
  if (summary.m_nSkipped) {
    PrintError(std::to_string(summary.m_nSkipped) + " item(s) could not be written (see above).");
    return kExitOther;
  }
  return kExitOk;
}

int FinishScan(const ScanOutputOptions& options, NIMB_CDiskDrive& drive, ResultNode* root, bool interrupted) {
  std::unique_ptr<ResultNode> emptyRoot;
  if (!root) {
    emptyRoot.reset(CreateResultRoot());
    root = emptyRoot.get();
  }
  const TreeTotals totals = CountResultTree(*root);
  // Taken before recovery reads the medium again: the failures of the scan itself.
  const uint64_t readErrors = drive.m_nReadErrors;
  if (options.m_bJson) {
    nlohmann::ordered_json doc = {
        {"source", Utf16ToUtf8(drive.m_strDeviceName)},
        {"interrupted", interrupted},
        {"readErrors", readErrors},
        {"files", totals.m_nFiles},
        {"bytes", totals.m_nBytes},
        {"tree", ResultTreeJson(*root)},
    };
    std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
  } else {
    PrintResultTree(std::cout, *root, TreeListing{});
    std::cout << "Found " << totals.m_nFiles << " file" << (totals.m_nFiles == 1 ? "" : "s") << ", "
              << SizeText(totals.m_nBytes) << (interrupted ? ", before the scan was interrupted" : "") << "."
              << std::endl;
  }

  int code = kExitOk;
  if (readErrors) {
    PrintError("parts of " + Utf16ToUtf8(drive.m_strDeviceName) + " could not be read (" + std::to_string(readErrors) +
               " failed read" + (readErrors == 1 ? "" : "s") +
               "); they were passed over as empty, so files stored there may be missing.");
    code = kExitSource;
  }
  if (!options.m_strSavePath.empty()) {
    const std::filesystem::path path = WithScanInfoExtension(options.m_strSavePath);
    const std::string folder = std::filesystem::absolute(path).parent_path().string();
    if (platform::FolderLiesOnSource(folder, drive.m_strDeviceName)) {
      PrintError("the scan-info file " + path.string() + " would be written onto " +
                 Utf16ToUtf8(drive.m_strDeviceName) + ", the medium being recovered; save it on another drive.");
      return kExitUsage;
    }
    auto discovery = platform::CreateSystemDriveDiscovery();
    CSystemMediumIdentity identity(*discovery);
    const std::optional<VolumeRange> range = VolumeRangeOf(drive);
    const ScanInfoOutcome saved = SaveScanInfo(path, drive, *root, identity, range ? &*range : nullptr);
    if (!saved.Ok()) {
      PrintError(saved.m_strMessage);
      code = kExitOther;
    } else {
      std::cerr << kMsgSavedSuccessfully << " (" << path.string() << ")" << std::endl;
      if (!saved.m_strMessage.empty()) std::cerr << "kovra: note: " << saved.m_strMessage << std::endl;
    }
  }
  if (!options.m_strRecoverDir.empty()) {
    const int recovered = RecoverToFolder(drive, *root, options.m_strRecoverDir, {});
    if (code == kExitOk || (code == kExitSource && recovered != kExitOk)) code = recovered;
  }
  if (code == kExitOk && interrupted) code = kExitInterrupted;
  return code;
}

}  // namespace kovra::cli
