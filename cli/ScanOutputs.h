#pragma once
// What `scan lost`, `scan deleted`, `show` and `recover` share: listing a result tree as text or JSON, and
// recovering it into a folder.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "recovery/ScanReport.h"
#include "session/ScanInfo.h"

namespace kovra::cli {

struct TreeListing {
  bool m_bFolders = false;  // list folder nodes too (their paths end in "/")
  bool m_bDetails = false;  // add modified and created dates and the state (carved, existing, deleted)
  uint64_t m_nMediumBytes = 0;  // the medium's size: carved files cut off by its end are marked (0: unknown)
};

// One line per node below `root`, in tree order: start sector, size, [dates, state,] path in the tree. A
// path longer than 1024 bytes is shown as "…/" and its last names, so the listing stays proportional to
// the tree however deep it nests.
void PrintResultTree(std::ostream& out, const ResultNode& root, const TreeListing& listing);

// Writes the JSON object `head` with one more member, "tree": `root` and everything below it, each node
// with name, path (shortened as in the listing), folder, size, start, end, id, parentId, created,
// modified (YYYY-MM-DD or null), attributes, state, origin, dataOffset, and children (folders and nodes
// with children). Written node by node, one line each.
void WriteJsonWithTree(std::ostream& out, const nlohmann::ordered_json& head, const ResultNode& root);

struct TreeTotals {
  uint64_t m_nFiles = 0;
  uint64_t m_nFolders = 0;
  uint64_t m_nBytes = 0;
  uint64_t m_nCutOff = 0;  // carved files cut off by the end of a medium of `mediumBytes`
};
TreeTotals CountResultTree(const ResultNode& root, uint64_t mediumBytes = 0);

// "1,234,567 bytes (1.2 MB)"
std::string SizeText(uint64_t bytes);

// Recovers the nodes below `root` that `patterns` select (all when empty) from `drive` into `folder`
// (created when missing), with a progress display; Ctrl-C stops it. Reports problems on stderr and
// returns the exit code.
// With `record`, every item written is recorded there with the hashes of its bytes, taken while writing.
int RecoverToFolder(NIMB_CDiskDrive& drive, const ResultNode& root, const std::string& folder,
                    const std::vector<std::string>& patterns, RecoveryRecord* record = nullptr);

// Loads the saved scan `path` and opens its medium (or `source`, when given) as `recover` does. With
// `outFolder`, that output folder is checked (CheckOutputFolder) before the medium is opened. Returns the
// exit code after printing what went wrong.
int OpenSavedScan(const std::string& path, const std::string& source, LoadedScan& scan,
                  const std::string& outFolder = {});

// Writes the report of the tree below `root` read from `drive` to `path` (DFXML for .xml/.dfxml, CSV for
// .csv, else a text summary per format), with the hashes of `record` (may be null). Returns the exit code
// after printing what went wrong.
int WriteReportFile(const std::string& path, NIMB_CDiskDrive& drive, const ResultNode& root,
                    const RecoveryRecord* record);

}  // namespace kovra::cli
