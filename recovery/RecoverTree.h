#pragma once
// Recovering a whole result tree, or the items whose path in the tree matches patterns, into a folder.
//
// Paths in the tree are the node names from below the root down to the node, joined by "/"
// ("FileType/jpeg/file0.jpeg", "Data/DCIM/IMG_0001.JPG"). The output recreates that shape inside the
// destination: a folder is written before its children, siblings in tree order, and the folders on the
// way to a selected item are written even when they are not selected themselves. A selected folder
// selects everything below it. The walks are iterative, so deep trees cannot exhaust the stack.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/DiskDrive.h"
#include "core/NodeDetails.h"
#include "core/ResultNode.h"
#include "recovery/ResultWriter.h"

namespace kovra {

// The path of `node` below `root` (exclusive); the names are the tree's own, not made safe.
std::u16string TreePath(const ResultNode& node, const ResultNode* root);

// Shell-style match of the whole `text`: '*' any run of units without '/', '**' any run, "**/" also
// nothing, '?' one unit other than '/', "[abc]" "[a-z]" "[!a]" a class, '\' takes the next unit literally.
// Case-sensitive unless `ignoreCase` (letters of ASCII and Latin-1 compared without case).
bool GlobMatch(std::u16string_view pattern, std::u16string_view text, bool ignoreCase = false);

// A pattern with a '/' is matched against the whole path (a leading or trailing '/' is ignored), or against
// the path without its top folder ("Data" or "FileType"), so "DCIM/**" selects "Data/DCIM/..."; a leading
// "Root/" is ignored. One without '/' is matched against the node's name, at any depth. Case does not
// matter: "*.jpg" selects IMG_0001.JPG.
bool PatternSelects(std::u16string_view pattern, std::u16string_view path, std::u16string_view name);

// What a set of patterns selects below `root`: the selected nodes and every folder on the way to one.
struct RecoverSelection {
  std::unordered_set<const ResultNode*> m_wanted;  // nodes to write
  uint64_t m_nSelected = 0;                        // nodes selected (files and folders)
  uint64_t m_nBytes = 0;                           // size of the selected files
};
// What files a recovery or a listing keeps besides the patterns: deleted or existing entries only, files
// whose name ends in one of the given extensions, and files in one of the given conditions (a file with
// none is Unknown). Folders are kept on the way to a kept file.
struct ItemFilter {
  enum class State { Any, Deleted, Existing };
  State m_nState = State::Any;
  std::vector<std::u16string> m_extensions;  // without the dot, compared without case; empty: any
  std::vector<ECondition> m_conditions;      // empty: any

  bool Empty() const { return m_nState == State::Any && m_extensions.empty() && m_conditions.empty(); }
  // Whether the file `node` passes (folders always do). A carved file counts as neither deleted nor
  // existing: it only passes State::Any.
  bool Passes(const ResultNode& node) const;
};

// Empty `patterns` select the whole tree. With a non-empty `filter`, only files that pass it are selected,
// and folders only on the way to one.
RecoverSelection SelectForRecovery(const ResultNode& root, const std::vector<std::u16string>& patterns,
                                   const ItemFilter& filter = {});
// What the user's marks select below `root`: every node whose m_nMarkState is non-zero (a partly marked
// folder is written, its unmarked children are not) and every folder on the way to one. m_nSelected counts
// the marked files and folders. Iterative; the tree is only read.
RecoverSelection SelectMarked(const ResultNode& root);

struct RecoverItemReport {
  const ResultNode* m_pNode = nullptr;
  std::u16string m_strTreePath;
  WriteOutcome m_outcome;
};

struct RecoverRequest {
  std::vector<std::u16string> m_patterns;  // empty: the whole tree
  ItemFilter m_filter;                     // with the patterns
  const RecoverSelection* m_pSelection = nullptr;  // when set, what to write (m_patterns is then unused)
  // Progress in bytes: m_nProgressTotal is set to the selected files' size. A cancel stops the walk.
  CopyProgress m_progress;
  std::function<void(const RecoverItemReport&)> m_fnOnItem;  // told about every item written or not
  // Carved files that carry an old path (NodeDetails::m_strOriginalPath) are written into that path's
  // folders below the destination ("DCIM/100CANON/IMG_0412.JPG"), each folder name made harmless by
  // SafeOutputName, instead of their place in the tree; a tree folder that would hold none of the files
  // written is then not made. Where an old folder cannot be made (a file holds its name), the file goes to
  // its tree folder.
  bool m_bOriginalLayout = false;
};

// Why a recovery run ended.
enum class RecoveryStop : uint8_t {
  Done,         // every selected item was handled (some may have been skipped or kept incomplete)
  Interrupted,  // a cancel request: Ctrl-C, SIGTERM, Cancel in the desktop program
  OutputFull,   // the output file system takes no more (no space, quota or file-size limit)
  WriteError,   // an output item could not be created or written for another reason
  SourceLost,   // a read failed and the medium no longer answers at all (removed, or dead)
};

struct RecoverSummary {
  uint64_t m_nSelected = 0;         // nodes selected (files and folders, not counting folders on the way)
  uint64_t m_nFiles = 0;            // files written completely
  uint64_t m_nFolders = 0;          // folders created
  uint64_t m_nBytes = 0;            // bytes written into those files (never a recorded size)
  uint64_t m_nSkipped = 0;          // items not created (their reason went to m_fnOnItem)
  uint64_t m_nIncomplete = 0;       // files not written completely: kept as NAME.partial (see WriteResultItem)
  uint64_t m_nIncompleteBytes = 0;  // bytes written into them
  uint64_t m_nCutOff = 0;           // files written (and counted in m_nFiles) that the end of the medium cut off
  // Files written whose condition says newer files own all (or some) of their clusters: what was written is
  // largely not theirs, so they are counted here and not in m_nFiles and m_nBytes.
  uint64_t m_nOverwritten = 0;
  uint64_t m_nPartlyOverwritten = 0;
  RecoveryStop m_nStop = RecoveryStop::Done;
  std::string m_strStopMessage;         // OutputFull, WriteError, SourceLost: one sentence, naming the item
  std::filesystem::path m_stopItem;     // the output item at which the run stopped (empty when not known)
  std::filesystem::path m_lastPartial;  // the last file kept as NAME.partial (empty: none)

  bool Interrupted() const { return m_nStop == RecoveryStop::Interrupted; }
};

// The summary's line about incomplete files: "1 file incomplete, kept as "X.partial"", "3 files incomplete,
// kept with .partial added to their names (the last: "X.partial")"; empty when there are none. UTF-8.
std::string IncompleteFilesText(const RecoverSummary& summary);

// Writes the selected nodes below `root` (not the root itself) into `destination`, which must exist. A
// file never replaces one written earlier in the same call (it takes a prefixed name); plain files left
// there by an earlier run are replaced. Never throws for what happens to the items: it returns how far it
// came and why it stopped (m_nStop). Every stop leaves the item being written as NAME.partial; the tree
// itself is left as it was.
RecoverSummary RecoverResultTree(const ResultNode& root, const std::filesystem::path& destination,
                                 NIMB_CDiskDrive& drive, const RecoverRequest& request);

}  // namespace kovra
