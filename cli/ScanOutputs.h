#pragma once
// What `scan lost`, `scan deleted`, `show` and `recover` share: listing a result tree as text or JSON, and
// recovering it into a folder.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "recovery/RecoverTree.h"
#include "recovery/ScanReport.h"
#include "session/ScanInfo.h"

namespace kovra::cli {

// The nodes a listing shows: all (null), or those of a selection (SelectForRecovery with a filter).
using ShownNodes = const std::unordered_set<const ResultNode*>*;

struct TreeListing {
  bool m_bFolders = false;  // list folder nodes too (their paths end in "/")
  bool m_bDetails = false;  // add modified and created dates and the state (carved, existing, deleted)
  uint64_t m_nMediumBytes = 0;  // the medium's size: carved files cut off by its end are marked (0: unknown)
  ShownNodes m_pOnly = nullptr;
};

// One line per node below `root`, in tree order: start sector, size, [dates, state,] path in the tree. A
// path longer than 1024 bytes is shown as "…/" and its last names, so the listing stays proportional to
// the tree however deep it nests.
void PrintResultTree(std::ostream& out, const ResultNode& root, const TreeListing& listing);

// Writes the JSON object `head` with one more member, "tree": `root` and everything below it, each node
// with name, path (shortened as in the listing), folder, size, start, end, id, parentId, created,
// modified (YYYY-MM-DD or null), attributes, state, origin, dataOffset, and children (folders and nodes
// with children). Written node by node, one line each.
// With `only`, the nodes not in it are left out.
void WriteJsonWithTree(std::ostream& out, const nlohmann::ordered_json& head, const ResultNode& root,
                       ShownNodes only = nullptr);

// The summary a scan prints unless every item is asked for, in tree order: one line per folder of the
// second level ("FileType/jpeg/", "Data/DCIM/") with the files and bytes in and below it, one per folder of
// the first level ("Data/") with the files right in it; the deleted ones counted apart for a file-system
// scan. Folders without files are left out; after 200 lines the rest is summed up in one.
void PrintResultSummary(std::ostream& out, const ResultNode& root, ShownNodes only = nullptr);

struct TreeTotals {
  uint64_t m_nFiles = 0;
  uint64_t m_nFolders = 0;
  uint64_t m_nBytes = 0;
  uint64_t m_nCutOff = 0;  // carved files cut off by the end of a medium of `mediumBytes`
  uint64_t m_nDamaged = 0;        // files whose condition is damaged
  uint64_t m_nWithCondition = 0;  // files with a condition at all
};
TreeTotals CountResultTree(const ResultNode& root, uint64_t mediumBytes = 0, ShownNodes only = nullptr);
// "N of M files are damaged: ..." when some are.
void PrintDamagedLine(std::ostream& out, const TreeTotals& totals);

// What `show` and `recover` keep of a saved scan: --state deleted|existing, --formats and --condition.
struct FilterOptions {
  std::string m_strState;      // "", "deleted", "existing"
  std::string m_strFormats;    // comma-separated format names
  std::string m_strCondition;  // comma-separated condition names (good, damaged, "partly-overwritten"...)
};
void AddFilterOptions(CLI::App& cmd, FilterOptions& options);
// The filter the options ask for on a scan made by `method` (the header's m_nRecoveryMethod: 0 Deleted,
// else Lost). Returns kExitUsage after printing why when they do not fit that scan, else kExitOk.
int MakeItemFilter(const FilterOptions& options, uint8_t method, ItemFilter& filter);

// "1,234,567 bytes (1.2 MB)"
std::string SizeText(uint64_t bytes);

// Recovers the nodes below `root` that `patterns` select (all when empty) from `drive` into `folder`
// (created when missing), with a progress display; Ctrl-C stops it. Reports problems on stderr and
// returns the exit code.
// With `record`, every item written is recorded there with the hashes of its bytes, taken while writing.
// Only files that pass `filter` are written (SelectForRecovery). With `originalLayout`, carved files with an
// old path are written into their old folders (RecoverRequest::m_bOriginalLayout).
int RecoverToFolder(NIMB_CDiskDrive& drive, const ResultNode& root, const std::string& folder,
                    const std::vector<std::string>& patterns, RecoveryRecord* record = nullptr,
                    const ItemFilter& filter = {}, bool originalLayout = false);

// Loads the saved scan `path` and opens its medium (or `source`, when given) as `recover` does. With
// `outFolder`, that output folder is checked (CheckOutputFolder) before the medium is opened; before that,
// `check` (when given) sees the header and may refuse with an exit code. Returns the exit code after
// printing what went wrong.
int OpenSavedScan(const std::string& path, const std::string& source, LoadedScan& scan,
                  const std::string& outFolder = {},
                  const std::function<int(const ScanInfoHeader&)>& check = {});

// Writes the report of the tree below `root` read from `drive` to `path` (DFXML for .xml/.dfxml, CSV for
// .csv, else a text summary per format), with the hashes of `record` (may be null). Returns the exit code
// after printing what went wrong.
int WriteReportFile(const std::string& path, NIMB_CDiskDrive& drive, const ResultNode& root,
                    const RecoveryRecord* record);

}  // namespace kovra::cli
