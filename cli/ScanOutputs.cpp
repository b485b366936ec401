// After a scan: the list of what was found, the scan-info file, the recovered files. The listing and the
// recovery are shared with `show` and `recover`.
#include "cli/ScanOutputs.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "cli/Commands.h"
#include "cli/FormatNames.h"
#include "cli/Progress.h"
#include "core/NodeDetails.h"
#include "core/ScanState.h"
#include "core/bytes/FileTime.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "recovery/RecoverTree.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "session/ScanInfo.h"

namespace kovra::cli {
namespace {

// Text from a medium or a scan-info file, made harmless for a terminal (no control characters).
std::string Printable(std::string text) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as negative,
  // fall below 0x20 and be replaced too. Each replaced byte becomes one '?', so the length stays
  // the same.
  for (char& c : text)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
  return text;
}

// Bits 15 to 9 hold the years since 1980, bits 8 to 5 the month, bits 4 to 0 the day: 0x5A21 gives
// 45, 1 and 1, shown as 2025-01-01. Zero means no date. The fields are not range-checked, so a
// month of 0 prints as 00.
std::string DosDateText(uint16_t date) {
  if (date == 0) return "-";
  return fmt::format("{:04}-{:02}-{:02}", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
}

// The node's condition as listings show it; "-" when it has none.
const char* ConditionText(const ResultNode& node) {
  const ECondition condition = ConditionOf(node);
  return condition == ECondition::Unknown ? "-" : ConditionName(condition);
}

// A file-system time as shown: a wall-clock time as it was written, a UTC one in this machine's local time.
std::string ShownTime(uint64_t fileTime, bool local) {
  // Zero stands for a time that was not kept and must not be formatted as the start of the time
  // scale.
  if (fileTime == 0) return "-";
  // A wall-clock time carries no zone, so it is printed unshifted; converting it to local time
  // would move it by this machine's UTC offset.
  if (local) return FileTimeText(fileTime);
  const std::time_t seconds = std::time_t(FileTimeToUnixSeconds(fileTime));
  std::tm tm{};
  // A time that cannot be broken down into calendar fields is shown unconverted rather than
  // dropped.
  if (!localtime_r(&seconds, &tm)) return FileTimeText(fileTime);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// The node's times when the scan kept them; null for a scan saved without them (its record's dates count).
const NodeTimes* TimesOf(const ResultNode& node) {
  const NodeDetails* details = FindNodeDetails(node);
  if (!details) return nullptr;
  const NodeTimes& t = details->m_times;
  // Details whose three times are all zero count as having none, so callers fall back to the
  // record's dates. The pointer leads into the node's details and is valid no longer than they
  // are.
  return t.m_nCreated || t.m_nModified || t.m_nAccessed ? &t : nullptr;
}

// The choice is made for the node as a whole: once any of its times was kept, a missing modified
// time shows as "-" and the record's date is not consulted.
std::string ModifiedText(const ResultNode& node) {
  const NodeTimes* t = TimesOf(node);
  return t ? ShownTime(t->m_nModified, t->m_bLocal) : DosDateText(node.m_nModifiedDate);
}

std::string CreatedText(const ResultNode& node) {
  const NodeTimes* t = TimesOf(node);
  return t ? ShownTime(t->m_nCreated, t->m_bLocal) : DosDateText(node.m_nCreatedDate);
}

// The first 512-byte sector of the node's data where the scan found it; else the sector its record keeps.
uint64_t ShownSector(const ResultNode& node) {
  const NodeDetails* details = FindNodeDetails(node);
  return details && details->m_nDataSector != kNoDataSector ? details->m_nDataSector : node.m_nStart;
}

const char* StateText(const ResultNode& node) {
  // The origin is tested first, so for a carved file the present flag is not looked at and neither
  // "existing" nor "deleted" is claimed.
  if (node.m_nOrigin != 0) return "carved";
  return (node.m_nAttributes & kAttrPresent) ? "existing" : "deleted";
}

// Walks the tree below `root` in tree order: `enter(node, depth, path)` before a node's children (the
// root's children have depth 1), `leave(node, depth)` after them. The path is the node's path in the tree
// as it is shown: whole while it is at most kMaxShownPathBytes long, otherwise "…/" and as many of its last
// names as fit, so that what is shown per node stays bounded however deep a (damaged) tree nests.
// Iterative; every name is converted once.
constexpr size_t kMaxShownPathBytes = 1024;

// With `only`, nodes not in it are passed over with everything below them.
template <typename Enter, typename Leave>
void WalkTree(const ResultNode& root, ShownNodes only, Enter enter, Leave leave) {
  // One entry per node on the way from the root down to the current one; this stack replaces
  // recursion, so a deeply nested tree cannot exhaust the call stack.
  struct Level {
    const ResultNode* m_pNode;
    const ResultNode* m_pNext;  // the child to visit next
    std::string m_strName;      // UTF-8
    size_t m_nPathBytes;        // of the whole path down to this node
  };
  // The root sits at index 0 with an empty name. It is not passed to the callbacks, and a node's
  // depth equals its index in the chain.
  std::vector<Level> chain{{&root, root.m_pFirstChild, {}, 0}};
  std::string path;
  while (true) {
    // This reference is into the vector and dies with the push_back or pop_back below; whatever is
    // needed from it must be read before them.
    Level& top = chain.back();
    if (!top.m_pNext) {
      // With just the root left and no child to visit, the walk is over; the root itself gets no
      // leave call.
      if (chain.size() == 1) break;
      leave(*top.m_pNode, uint32_t(chain.size() - 1));
      chain.pop_back();
      continue;
    }
    const ResultNode* node = top.m_pNext;
    // The parent moves on before the child is entered, so popping the child's level later resumes
    // at its next sibling. It also makes the skip on the next line advance instead of looping.
    top.m_pNext = node->m_pNextSibling;
    // A null set means no restriction. Since a skipped node hides its whole subtree, the set must
    // also hold the ancestors of every node that is to be shown.
    if (only && !only->count(node)) continue;
    std::string name = Utf16ToUtf8(node->Name());
    // Children of the root have no slash before their name; deeper ones add one. "a" below the
    // root counts 1, "bc" inside it 1 + 1 + 2 = 4.
    const size_t bytes = chain.size() == 1 ? name.size() : top.m_nPathBytes + 1 + name.size();
    chain.push_back({node, node->m_pFirstChild, std::move(name), bytes});
    size_t first = 1;
    if (bytes > kMaxShownPathBytes) {
      // The last names that fit behind "…/"; the node's own name always does (at most 765 bytes).
      size_t taken = chain.back().m_strName.size();
      // Start with the node's own name and go up the chain, taking parents while the result still
      // fits.
      first = chain.size() - 1;
      // The 4 is the prefix: three UTF-8 bytes for the ellipsis and one for the slash. With names
      // of 700, 400 and 300 bytes, 300 + 1 + 400 + 4 = 705 fits, but 701 + 1 + 700 + 4 = 1406 does
      // not, so the first name is left out and 705 bytes are shown.
      while (first > 1 && taken + 1 + chain[first - 1].m_strName.size() + 4 <= kMaxShownPathBytes)
        taken += 1 + chain[--first].m_strName.size();
    }
    // The same string is refilled for each node to reuse its memory, so a callback that wants to
    // keep the path must copy it.
    path.assign(first > 1 ? "\xE2\x80\xA6/" : "");  // "…/"
    for (size_t i = first; i < chain.size(); ++i) {
      if (i > first) path.push_back('/');
      path += chain[i].m_strName;
    }
    enter(*node, uint32_t(chain.size() - 1), path);
  }
}

// For callers that do not need to know when a subtree ends.
template <typename Enter>
void WalkTree(const ResultNode& root, ShownNodes only, Enter enter) {
  WalkTree(root, only, enter, [](const ResultNode&, uint32_t) {});
}

nlohmann::ordered_json NodeJson(const ResultNode& node, const std::string& path) {
  // A missing date becomes JSON null, not the "-" of the text listing.
  auto date = [](uint16_t d) { return d ? nlohmann::ordered_json(DosDateText(d)) : nlohmann::ordered_json(nullptr); };
  const NodeTimes* times = TimesOf(node);
  // ISO 8601 with "Z" for UTC, without a zone for a wall-clock time; the record's date for older scans.
  auto time = [&](uint64_t t, uint16_t stored) {
    // Without kept times the first argument is ignored and the record's date is used, which is why
    // the callers below may pass 0. With kept times a zero becomes null, even if the record has a
    // date.
    if (!times) return date(stored);
    return t ? nlohmann::ordered_json(FileTimeIso(t, !times->m_bLocal)) : nlohmann::ordered_json(nullptr);
  };
  const NodeDetails* details = FindNodeDetails(node);
  const bool hasSector = details && details->m_nDataSector != kNoDataSector;
  // The ordered type writes the members in the order given here. "start" is the sector the record
  // keeps, while "data_sector" is null unless the scan found where the data lies; unlike the text
  // listing, the two are not merged.
  nlohmann::ordered_json j = {
      {"name", Utf16ToUtf8(node.Name())},
      {"path", path},
      {"folder", node.IsFolder()},
      {"size", node.m_nSize},
      {"start", node.m_nStart},
      {"end", node.m_nEnd},
      {"id", node.m_nId},
      {"parentId", node.m_nParentId},
      {"created", time(times ? times->m_nCreated : 0, node.m_nCreatedDate)},
      {"modified", time(times ? times->m_nModified : 0, node.m_nModifiedDate)},
      {"accessed", times && times->m_nAccessed ? nlohmann::ordered_json(FileTimeIso(times->m_nAccessed, !times->m_bLocal))
                                               : nlohmann::ordered_json(nullptr)},
      {"data_sector", hasSector ? nlohmann::ordered_json(details->m_nDataSector) : nlohmann::ordered_json(nullptr)},
      {"attributes", node.m_nAttributes},
      {"state", StateText(node)},
      {"origin", node.m_nOrigin},
      {"dataOffset", node.m_nDataOffset},
  };
  // An unknown condition leaves the member out instead of writing null, so a reader must test for
  // its presence.
  if (const ECondition condition = ConditionOf(node); condition != ECondition::Unknown)
    j["condition"] = ConditionName(condition);
  if (details && !details->m_strOriginalPath.empty()) j["original_path"] = Utf16ToUtf8(details->m_strOriginalPath);
  return j;
}

// A node that is not marked as a folder but has children gets a list as well. Enter and leave in
// WriteJsonWithTree both ask this, and must get the same answer for a node, or brackets and comma
// flags would no longer pair up.
bool HasChildList(const ResultNode& node) { return node.IsFolder() || node.m_pFirstChild; }

// Two spaces plus two per level, capped at level 16: depth 1 gives 4 spaces, depth 3 gives 8,
// depth 16 and deeper 34.
std::string Indent(uint32_t depth) { return std::string(2 + 2 * std::min<uint32_t>(depth, 16), ' '); }

// The JSON text of `node` without its closing brace.
std::string OpenNodeJson(const ResultNode& node, const std::string& path) {
  // An indent of -1 puts the object on one line. The replace handler matters because a name with
  // invalid UTF-8 would otherwise make dump throw in the middle of the output.
  std::string text = NodeJson(node, path).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // Dropping the final brace lets the caller append "children" before closing the object.
  text.pop_back();
  return text;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  // Commas go in from the right so that earlier positions stay valid: 1234567 has 7 digits, so i
  // is 4 and then 1, giving 1234,567 and then 1,234,567.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Returning here guarantees at least one division below, so the index u cannot still be -1. It
  // also means small sizes have no parenthesis, which PrintResultSummary allows for.
  if (bytes < 1000) return digits + " bytes";
  double v = double(bytes);
  int u = -1;
  // Units are steps of 1000, not 1024: 1234567 becomes 1234.567 (KB), then 1.234567 (MB), shown as
  // "1,234,567 bytes (1.2 MB)". The bound on u keeps it inside the table.
  while (v >= 1000 && u < 5) {
    v /= 1000;
    ++u;
  }
  return fmt::format("{} bytes ({:.1f} {})", digits, v, units[u]);
}

void PrintResultTree(std::ostream& out, const ResultNode& root, const TreeListing& listing) {
  if (listing.m_bDetails)
    out << fmt::format("{:>12}  {:>14}  {:<19}  {:<19}  {:<8}  {:<18}  {}\n", "Sector", "Size", "Modified", "Created",
                       "State", "Condition", "Path");
  else
    out << fmt::format("{:>12}  {:>14}  {:<18}  {}\n", "Sector", "Size", "Condition", "Path");
  WalkTree(root, listing.m_pOnly, [&](const ResultNode& node, uint32_t, const std::string& path) {
    const bool folder = node.IsFolder();
    // This leaves out the folder's own row; the walk still goes into it and lists its files.
    if (folder && !listing.m_bFolders) return;
    const uint64_t at = ShownSector(node);
    // For a folder, sector 0 means no known place and shows as "-"; for a file it is printed as a
    // real number.
    const std::string sector = folder && at == 0 ? "-" : std::to_string(at);
    const std::string size = folder ? "-" : std::to_string(node.m_nSize);
    const std::string shown = Printable(path) + (folder ? "/" : "") +
                              (IsCutOffByMediumEnd(node, listing.m_nMediumBytes) ? "  (cut off by the end of the medium)" : "");
    const char* condition = folder ? "-" : ConditionText(node);
    if (listing.m_bDetails)
      out << fmt::format("{:>12}  {:>14}  {:<19}  {:<19}  {:<8}  {:<18}  {}\n", sector, size, ModifiedText(node),
                         CreatedText(node), StateText(node), condition, shown);
    else
      out << fmt::format("{:>12}  {:>14}  {:<18}  {}\n", sector, size, condition, shown);
  });
}

void WriteJsonWithTree(std::ostream& out, const nlohmann::ordered_json& head, const ResultNode& root,
                       ShownNodes only) {
  // The head's members as the library writes them, then "tree" written node by node: one line per node,
  // nesting shown by indentation up to a bounded width, so that neither the text nor the memory it takes
  // grows faster than the tree.
  std::string text = "{";
  // An empty head has no "\n}" ending to cut off, so it keeps the bare opening brace set above.
  if (!head.empty()) {
    text = head.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text.resize(text.size() - 2);  // "\n}"
  }
  // The root is written by hand because WalkTree does not report it; its children list stays open
  // until the last line of this function.
  out << text << (head.empty() ? "\n" : ",\n") << "  \"tree\": " << OpenNodeJson(root, {}) << ",\"children\":[";
  // Whether a comma must come before the next member of each open child list.
  std::vector<bool> comma{false};
  WalkTree(
      root, only,
      [&](const ResultNode& node, uint32_t depth, const std::string& path) {
        // The last flag belongs to the innermost open list, which is the one this node is written
        // into. The first child gets just a line break, later ones a comma before it.
        out << (comma.back() ? ",\n" : "\n") << Indent(depth) << OpenNodeJson(node, path);
        // This must be set before a new list is pushed: afterwards back() would be the node's own
        // list, not its parent's.
        comma.back() = true;
        if (HasChildList(node)) {
          out << ",\"children\":[";
          comma.push_back(false);
        } else {
          out << "}";
        }
      },
      [&](const ResultNode& node, uint32_t depth) {
        // Nodes without a list were already closed on entry and pushed no flag, so there is
        // nothing to pop.
        if (!HasChildList(node)) return;
        // The flag tells whether the list got a child. An empty one is closed on the same line as
        // "[]", a filled one on a line of its own.
        if (comma.back()) out << "\n" << Indent(depth);
        out << "]}";
        comma.pop_back();
      });
  // Closes the root's list, the root object and the document's outer object, in that order.
  out << (comma.back() ? "\n  " : "") << "]}\n}\n";
}

void PrintResultSummary(std::ostream& out, const ResultNode& root, ShownNodes only) {
  struct Row {
    std::string m_strPath;
    uint64_t m_nFiles = 0;
    uint64_t m_nDeleted = 0;
    uint64_t m_nBytes = 0;
    uint64_t m_nDamaged = 0;
  };
  std::vector<Row> rows{{"/", 0, 0, 0, 0}};  // files right below the root
  size_t rowAt[3] = {0, 0, 0};           // the row of the open folder at depth 1 and 2
  bool fileSystem = false;
  bool conditions = false;  // some file has a condition: the damaged ones get a column
  WalkTree(root, only, [&](const ResultNode& node, uint32_t depth, const std::string& path) {
    if (node.IsFolder()) {
      if (depth <= 2) {
        // Rows are remembered by index because push_back may move the vector's storage.
        rowAt[depth] = rows.size();
        rows.push_back({Printable(path) + "/", 0, 0, 0, 0});
      }
      return;
    }
    // Files are booked under a folder of the first two levels: depth 1 goes to row 0, depth 2 to
    // the open folder at depth 1, and depth 3 or deeper to the one at depth 2, so a file at depth
    // 5 counts there too.
    Row& row = rows[depth == 1 ? 0 : rowAt[std::min<uint32_t>(depth - 1, 2)]];
    ++row.m_nFiles;
    row.m_nBytes += node.m_nSize;
    const ECondition condition = ConditionOf(node);
    // The column counts carved finds' checks; file-system entries say whole, rebuilt or overwritten instead.
    conditions = conditions || (node.m_nOrigin != 0 && condition != ECondition::Unknown);
    if (condition == ECondition::Damaged) ++row.m_nDamaged;
    if (node.m_nOrigin == 0) {
      fileSystem = true;
      // Deletion is judged for file-system entries alone; carved files have no such state, and a
      // scan made up of them gets no Deleted column.
      if (!(node.m_nAttributes & kAttrPresent)) ++row.m_nDeleted;
    }
  });
  constexpr size_t kMaxRows = 200;
  size_t shown = 0;
  Row rest{"", 0, 0, 0, 0};
  auto line = [&](const Row& r) {
    const std::string bytes = SizeText(r.m_nBytes);
    const size_t open = bytes.find('(');
    // Takes the short form out of the parentheses: "1,234,567 bytes (1.2 MB)" has its '(' at 16
    // and is 24 long, so 6 characters from 17 on give "1.2 MB". Sizes below 1000 have no
    // parenthesis and are used whole.
    const std::string brief = open == std::string::npos ? bytes : bytes.substr(open + 1, bytes.size() - open - 2);
    const std::string damaged = conditions ? fmt::format("{:>10}  ", r.m_nDamaged) : "";
    if (fileSystem)
      out << fmt::format("{:>10}  {:>10}  {}{:>10}  {}\n", r.m_nFiles, r.m_nDeleted, damaged, brief, r.m_strPath);
    else
      out << fmt::format("{:>10}  {}{:>10}  {}\n", r.m_nFiles, damaged, brief, r.m_strPath);
  };
  const std::string damagedHead = conditions ? fmt::format("{:>10}  ", "Damaged") : "";
  if (fileSystem)
    out << fmt::format("{:>10}  {:>10}  {}{:>10}  {}\n", "Files", "Deleted", damagedHead, "Size", "Folder");
  else
    out << fmt::format("{:>10}  {}{:>10}  {}\n", "Files", damagedHead, "Size", "Folder");
  for (const Row& r : rows) {
    // Folders without files booked to them are left out, such as a top folder whose files all lie
    // in its subfolders.
    if (r.m_nFiles == 0) continue;
    // The counter also goes up for rows that are not printed: 250 rows with files print 200 lines
    // and then one reading "(in 50 more folders)" with the sums of the others.
    if (shown++ < kMaxRows) {
      line(r);
    } else {
      rest.m_nFiles += r.m_nFiles;
      rest.m_nDeleted += r.m_nDeleted;
      rest.m_nBytes += r.m_nBytes;
      rest.m_nDamaged += r.m_nDamaged;
    }
  }
  if (shown > kMaxRows) {
    rest.m_strPath = "(in " + std::to_string(shown - kMaxRows) + " more folders)";
    line(rest);
  }
}

void PrintDamagedLine(std::ostream& out, const TreeTotals& totals) {
  if (!totals.m_nDamaged) return;
  out << totals.m_nDamaged << " of " << totals.m_nFiles << (totals.m_nFiles == 1 ? " file is" : " files are")
      << " damaged: cut short, or corrupt where their content was checked (recover --condition good leaves them "
         "out)."
      << std::endl;
}

TreeTotals CountResultTree(const ResultNode& root, uint64_t mediumBytes, ShownNodes only) {
  TreeTotals totals;
  WalkTree(root, only, [&](const ResultNode& node, uint32_t, const std::string&) {
    // Uses the same walk and the same set as the listings, so the totals cover exactly the nodes
    // these visit.
    if (node.IsFolder()) {
      ++totals.m_nFolders;
    } else {
      ++totals.m_nFiles;
      totals.m_nBytes += node.m_nSize;
      if (IsCutOffByMediumEnd(node, mediumBytes)) ++totals.m_nCutOff;
      const ECondition condition = ConditionOf(node);
      if (condition == ECondition::Damaged) ++totals.m_nDamaged;
      // Counts every known condition, so the damaged files are included here as well.
      if (condition != ECondition::Unknown) ++totals.m_nWithCondition;
    }
  });
  return totals;
}

// Refuses a selection that matches nothing and a folder on the source before anything is created,
// then recovers and turns the summary into an exit code. A null record means no hashes and no
// per-file record are kept.
int RecoverToFolder(NIMB_CDiskDrive& drive, const ResultNode& root, const std::string& folder,
                    const std::vector<std::string>& patterns, RecoveryRecord* record, const ItemFilter& filter,
                    bool originalLayout) {
  namespace fs = std::filesystem;
  std::vector<std::u16string> globs;
  for (const auto& p : patterns) globs.push_back(Utf8ToUtf16(p));
  // Without patterns and filter everything is wanted, so an empty scan is not an error here.
  // Otherwise an empty selection is reported instead of producing an empty folder.
  if ((!globs.empty() || !filter.Empty()) && SelectForRecovery(root, globs, filter).m_nSelected == 0) {
    if (globs.empty()) {
      PrintError("no file in the scan is of the state, formats and condition asked for.");
      return kExitOther;
    }
    // The folders of the first two levels show how the paths of this scan look.
    std::string tops;
    int shown = 0;
    // Both levels share the limit of 12 lines, so a first folder with many subfolders can use it
    // up before the second top-level entry is shown.
    for (const ResultNode* a = root.m_pFirstChild; a && shown < 12; a = a->m_pNextSibling) {
      tops += "\n  " + Printable(Utf16ToUtf8(a->Name())) + "/";
      ++shown;
      for (const ResultNode* b = a->m_pFirstChild; b && shown < 12; b = b->m_pNextSibling)
        if (b->IsFolder()) {
          tops += "\n  " + Printable(Utf16ToUtf8(a->Name())) + "/" + Printable(Utf16ToUtf8(b->Name())) + "/";
          ++shown;
        }
    }
    PrintError("no item in the scan matches the given pattern" + std::string(globs.size() > 1 ? "s" : "") +
               (filter.Empty() ? "" : " and the state, formats and condition asked for") + " (case does not matter; the top folder may be left out). The scan's paths begin with:" + tops);
    return kExitOther;
  }
  // This comes before create_directories because creating a folder already writes to the disk it
  // lies on.
  if (platform::FolderLiesOnSource(folder, drive.m_strDeviceName)) {
    PrintError("the output folder " + folder + " is on " + Utf16ToUtf8(drive.m_strDeviceName) +
               ", the medium being recovered; writing there could overwrite the files being recovered. "
               "Choose a folder on another drive.");
    return kExitUsage;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Success is judged by the folder being there, whoever made it; the error code serves just the
  // message.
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
  request.m_filter = filter;
  request.m_bOriginalLayout = originalLayout;
  // The request holds pointers to these two locals, which therefore have to outlive the recovery
  // call below.
  request.m_progress = {&state, &progress};
  // Made only when recorded: setting up the hash contexts costs more than a small recovery.
  std::optional<CWriteHasher> hasher;
  if (record) {
    hasher.emplace();
    // One hasher serves all files in turn, fed with the bytes as they are written. This relies on
    // an item's report arriving after its last bytes and before the first bytes of the next item.
    request.m_progress.m_fnWritten = [&hasher](const uint8_t* data, size_t n) { hasher->Update(data, n); };
  }
  request.m_fnOnItem = [record, &hasher](const RecoverItemReport& report) {
    const WriteOutcome& o = report.m_outcome;
    // Folders and items without an output path are not recorded. The hasher is dereferenced under
    // a non-null record alone, which is also the condition for its creation.
    if (record && report.m_pNode && !report.m_pNode->IsFolder() && !o.m_path.empty()) {
      RecoveredItem& item = (*record)[report.m_pNode];
      item.m_bComplete = o.m_nStatus == WriteStatus::Written;
      item.m_nBytesWritten = o.m_nBytesWritten;
      // The name is taken from the path actually written, which can differ from the node's name,
      // as with files kept under a .partial name.
      item.m_strOutputName = o.m_path.filename().string();
      item.m_hashes = hasher->Finish();
    } else if (record) {
      // The hash is finished and thrown away even for items that are not recorded, so that their
      // bytes do not run into the next file's hash.
      hasher->Finish();
    }
    if (o.m_nStatus == WriteStatus::Skipped)
      std::cerr << "\nkovra: skipped " << Printable(Utf16ToUtf8(report.m_strTreePath)) << ": " << o.m_strMessage << std::endl;
    else if (o.m_nStatus == WriteStatus::Incomplete || o.m_nStatus == WriteStatus::Interrupted)
      std::cerr << "\nkovra: " << o.m_strMessage << std::endl;
  };
  RecoverSummary summary;
  {
    // The block limits the lifetime of this object to the recovery itself; it is gone before the
    // summary is printed.
    CInterruptScope interruptible(state);
    summary = RecoverResultTree(root, folder, drive, request);
  }
  progress.OnScanFinished();

  // An interruption is left out because it has its own message further down.
  const bool stopped = summary.m_nStop != RecoveryStop::Done && summary.m_nStop != RecoveryStop::Interrupted;
  std::cerr << "Recovered " << summary.m_nFiles << " file" << (summary.m_nFiles == 1 ? "" : "s") << ", "
            << SizeText(summary.m_nBytes) << ", to " << folder << (stopped ? " before recovery stopped." : ".")
            << std::endl;
  if (summary.m_nIncomplete) std::cerr << IncompleteFilesText(summary) << "." << std::endl;
  const uint64_t overwritten = summary.m_nOverwritten + summary.m_nPartlyOverwritten;
  // The wording follows the two counts: 3 overwritten and 0 partly gives "all", 0 and 2 gives
  // "some", 3 and 2 gives "all or some".
  if (overwritten)
    std::cerr << overwritten << (overwritten == 1 ? " file was" : " files were") << " written although newer files own "
              << (summary.m_nPartlyOverwritten == 0 ? "all" : summary.m_nOverwritten == 0 ? "some" : "all or some")
              << " of " << (overwritten == 1 ? "its" : "their") << " clusters (" << summary.m_nOverwritten
              << " overwritten, " << summary.m_nPartlyOverwritten
              << " partly overwritten): they hold the newer files' bytes there and are not counted as recovered."
              << std::endl;
  if (summary.m_nCutOff)
    std::cerr << summary.m_nCutOff << (summary.m_nCutOff == 1 ? " file was" : " files were") << " cut off by the end of "
              << Utf16ToUtf8(drive.m_strDeviceName) << "; the part on it was written." << std::endl;
  // A recovery that ended early decides the exit code before the checks below. After a full run
  // the order is incomplete files, then skipped items, then overwritten ones, so the last code is
  // returned when nothing else went wrong.
  switch (summary.m_nStop) {
    case RecoveryStop::Interrupted:
      PrintError("recovery interrupted; the files written so far are kept.");
      return kExitInterrupted;
    case RecoveryStop::OutputFull:
      PrintError(summary.m_strStopMessage);
      PrintError("recovery stopped; the files recovered before are complete. Free some space on the output disk "
                 "or choose a folder on another disk, and recover again.");
      return kExitOther;
    case RecoveryStop::WriteError:
      PrintError(summary.m_strStopMessage);
      return kExitOther;
    case RecoveryStop::SourceLost:
      PrintError(summary.m_strStopMessage);
      return kExitSource;
    case RecoveryStop::Done:
      break;
  }
  if (summary.m_nIncomplete) {
    PrintError(std::to_string(summary.m_nIncomplete) + " file(s) could not be read completely from " +
               Utf16ToUtf8(drive.m_strDeviceName) + "; what could be read is kept under the .partial name.");
    return kExitSource;
  }
  if (summary.m_nSkipped) {
    PrintError(std::to_string(summary.m_nSkipped) + " item(s) could not be written (see above).");
    return kExitOther;
  }
  return overwritten ? kExitOverwritten : kExitOk;
}

// Returns kExitOk once the folder exists and a test file could be made in it. A folder created
// here stays, even if the write test then fails.
int CheckOutputFolder(const std::string& folder, const std::u16string& source, const std::string& what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The overload with an error code does not throw; for a missing path the status simply says it
  // does not exist, and the folder is created further down.
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    PrintError("cannot use " + folder + " as the " + what + ": it exists and is not a folder.");
    return kExitUsage;
  }
  if (platform::FolderLiesOnSource(folder, source)) {
    PrintError("the " + what + " " + folder + " is on " + Utf16ToUtf8(source) +
               ", the medium being recovered; writing there could overwrite the files being recovered. "
               "Choose a folder on another drive.");
    return kExitUsage;
  }
  // The status call may have left an error for a folder that was missing, and the code is tested
  // again below.
  ec.clear();
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    PrintError("cannot create the " + what + " " + folder + ": " + (ec ? ec.message() : "not a folder") + ".");
    return kExitUsage;
  }
  // A file is made and removed again: permissions, read-only mounts and the like all show here.
  const fs::path probe = fs::path(folder) / (".kovra-write-test-" + std::to_string(std::random_device{}() % 1000000));
  // The "x" makes fopen fail if the name is taken, so an existing file can be neither emptied here
  // nor removed below.
  std::FILE* file = std::fopen(probe.c_str(), "wbx");
  if (!file) {
    PrintError("cannot write into the " + what + " " + folder + ": " + std::strerror(errno) + ".");
    return kExitUsage;
  }
  std::fclose(file);
  // The result of the removal is ignored: the folder has already proved writable.
  fs::remove(probe, ec);
  return kExitOk;
}

int CheckScanOutputs(const ScanOutputOptions& options, const std::u16string& source, const std::string& mayReplace) {
  namespace fs = std::filesystem;
  if (!options.m_strSavePath.empty()) {
    // FinishScan applies the same function to the same option, so the path checked here is the
    // path written there.
    const fs::path path = WithScanInfoExtension(options.m_strSavePath);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status)) {
      if (!fs::is_regular_file(status)) {
        PrintError("cannot save the scan to " + path.string() + ": it exists and is not a plain file.");
        return kExitUsage;
      }
      // Compares the files themselves, not the spelling of their paths, so another path to the
      // same file counts as the same. An empty mayReplace allows no exception, and a failed
      // comparison counts as different.
      const bool same = !mayReplace.empty() && fs::equivalent(path, mayReplace, ec);
      if (!options.m_bForce && !same) {
        PrintError("the scan-info file " + path.string() +
                   " already exists; add --force to replace it, or choose another name.");
        return kExitUsage;
      }
    }
    // A bare file name has an empty parent path; making it absolute first yields the current
    // folder.
    const fs::path parent = fs::absolute(path).parent_path();
    if (int rc = CheckOutputFolder(parent.string(), source, "folder of the scan-info file"); rc != kExitOk) return rc;
  }
  if (!options.m_strRecoverDir.empty())
    if (int rc = CheckOutputFolder(options.m_strRecoverDir, source, "output folder"); rc != kExitOk) return rc;
  return kExitOk;
}

void AddFilterOptions(CLI::App& cmd, FilterOptions& options) {
  // The parser rejects other words, which lets MakeItemFilter treat whatever is not "deleted" as
  // "existing". The options object is bound by reference and must live until parsing is done.
  cmd.add_option("--state", options.m_strState, "Only deleted or only existing files (of a Deleted Recovery scan)")
      ->check(CLI::IsMember({"deleted", "existing"}));
  cmd.add_option("--formats", options.m_strFormats,
                 "Only files of these formats: catalogue labels (JPG, CR2...), extensions (jpeg, heic...) or groups "
                 "(images, audio-video, docs), comma-separated");
  cmd.add_option("--condition", options.m_strCondition,
                 "Only files in these conditions, comma-separated: good, damaged, unchecked (checked content of "
                 "carved files), whole, rebuilt, partly-overwritten, overwritten (deleted files), unknown (none "
                 "known)");
}

int MakeItemFilter(const FilterOptions& options, uint8_t method, ItemFilter& filter) {
  // Starts from an empty filter so that nothing from an earlier use remains. After an error return
  // the filter may be partly filled and should not be used.
  filter = ItemFilter{};
  if (!options.m_strState.empty()) {
    if (method != 0) {
      PrintError("--state needs a Deleted Recovery scan: a Lost Recovery scan finds files by their content and "
                 "cannot tell deleted files from existing ones.");
      return kExitUsage;
    }
    filter.m_nState = options.m_strState == "deleted" ? ItemFilter::State::Deleted : ItemFilter::State::Existing;
  }
  if (!options.m_strCondition.empty()) {
    size_t from = 0;
    // For "good, damaged" (13 characters) the comma is at 4, then from is 5 and no comma is left,
    // so the end 13 is used; from becomes 14 and the loop ends. The clamp to the length also keeps
    // npos + 1 from wrapping to 0.
    while (from <= options.m_strCondition.size()) {
      const size_t comma = std::min(options.m_strCondition.find(',', from), options.m_strCondition.size());
      std::string name = options.m_strCondition.substr(from, comma - from);
      name.erase(0, name.find_first_not_of(' '));
      // For a name of nothing but spaces the line above has emptied it; then npos + 1 is 0 and
      // this erase does nothing.
      name.erase(name.find_last_not_of(' ') + 1);
      ECondition condition = ECondition::Unknown;
      // Empty pieces, as in "good,,damaged" or after a trailing comma, are passed over without an
      // error.
      if (!name.empty()) {
        if (!ParseConditionName(name, condition)) {
          PrintError("--condition: \"" + Printable(name) +
                     "\" is no condition; use good, damaged, unchecked, whole, rebuilt, partly-overwritten, "
                     "overwritten or unknown.");
          return kExitUsage;
        }
        filter.m_conditions.push_back(condition);
      }
      from = comma + 1;
    }
    // Input such as "," must not end as an empty list, which would look the same as no --condition
    // at all.
    if (filter.m_conditions.empty()) {
      PrintError("--condition names no condition.");
      return kExitUsage;
    }
  }
  if (!options.m_strFormats.empty()) {
    filter.m_extensions = ResultExtensionsFor(options.m_strFormats);
    if (filter.m_extensions.empty()) {
      PrintError("--formats names no format.");
      return kExitUsage;
    }
  }
  return kExitOk;
}

void AddScanOutputOptions(CLI::App& cmd, ScanOutputOptions& options) {
  cmd.add_option("--save", options.m_strSavePath,
                 "Save the scan to a .kvi file (its folder is created when missing; an existing file is "
                 "replaced only with --force)");
  cmd.add_flag("--force", options.m_bForce, "Let --save replace an existing file");
  cmd.add_option("--recover", options.m_strRecoverDir, "Write every found file into this folder");
  cmd.add_flag("--json", options.m_bJson, "Print the result tree as JSON");
  cmd.add_flag("--list", options.m_bList, "List every item found instead of a summary per folder");
}

// Prints the result, then saves, recovers and reports as asked. A failure in one step does not
// stop the later ones; their outcomes are merged into one exit code.
int FinishScan(const ScanOutputOptions& options, NIMB_CDiskDrive& drive, ResultNode* root, const ScanEnd& end) {
  const bool interrupted = end.m_bInterrupted;
  std::unique_ptr<ResultNode> emptyRoot;
  if (!root) {
    emptyRoot.reset(CreateResultRoot());
    root = emptyRoot.get();
  }
  const TreeTotals totals = CountResultTree(*root, drive.SizeInBytes());
  // Taken before recovery reads the medium again: the failures of the scan itself.
  const uint64_t readErrors = drive.m_nReadErrors;
  const uint64_t unreadableBytes = drive.UnreadableBytes();
  const size_t unreadableRanges = drive.UnreadableRanges();
  if (options.m_bJson) {
    nlohmann::ordered_json doc = {
        {"source", Utf16ToUtf8(drive.m_strDeviceName)},
        {"interrupted", interrupted},
        {"readErrors", readErrors},
        {"unreadableBytes", unreadableBytes},
        {"files", totals.m_nFiles},
        {"bytes", totals.m_nBytes},
        {"cutOff", totals.m_nCutOff},
        {"damaged", totals.m_nDamaged},
    };
    // The position is given when the scan stopped early and its total is known; otherwise the
    // member is missing.
    if (interrupted && end.m_nTotalSectors) doc["nextSector"] = end.m_nNextSector;
    WriteJsonWithTree(std::cout, doc, *root);
    std::cout.flush();
  } else {
    if (options.m_bList) PrintResultTree(std::cout, *root, TreeListing{false, false, drive.SizeInBytes()});
    else PrintResultSummary(std::cout, *root);
    std::cout << "Found " << totals.m_nFiles << " file" << (totals.m_nFiles == 1 ? "" : "s") << ", "
              << SizeText(totals.m_nBytes)
              << (interrupted ? end.m_nTotalSectors ? ", before the scan was interrupted at sector " +
                                                          std::to_string(end.m_nNextSector) + " of " +
                                                          std::to_string(end.m_nTotalSectors)
                                                    : ", before the scan was interrupted"
                              : "")
              << "." << std::endl;
    if (totals.m_nCutOff)
      std::cout << totals.m_nCutOff << (totals.m_nCutOff == 1 ? " file runs" : " files run")
                << " past the end of the medium: cut off there, counted with the part on it." << std::endl;
    PrintDamagedLine(std::cout, totals);
    // The hint goes to stderr, so that redirected standard output holds the results alone.
    if (!options.m_bList && totals.m_nFiles)
      std::cerr << "kovra: --list shows every item"
                << (options.m_strSavePath.empty() ? "; --save keeps the scan for show and recover" : "") << "."
                << std::endl;
  }

  int code = kExitOk;
  if (readErrors) {
    PrintError("parts of " + Utf16ToUtf8(drive.m_strDeviceName) + " could not be read: " + SizeText(unreadableBytes) +
               " in " + std::to_string(unreadableRanges) + (unreadableRanges == 1 ? " place" : " places") +
               "; they were passed over as empty, so files stored there may be missing.");
    code = kExitSource;
  }
  TestInterruptPoint("save");
  // Saving comes before recovery, so a recovery that fails or is interrupted still leaves the scan
  // on disk.
  if (!options.m_strSavePath.empty()) {
    const std::filesystem::path path = WithScanInfoExtension(options.m_strSavePath);
    auto discovery = platform::CreateSystemDriveDiscovery();
    CSystemMediumIdentity identity(*discovery);
    const std::optional<VolumeRange> range = VolumeRangeOf(drive);
    ScanInfoRunState run;
    run.m_bInterrupted = interrupted;
    run.m_nNextSector = end.m_nNextSector;
    run.m_nTotalSectors = end.m_nTotalSectors;
    run.m_strFormats = end.m_strFormats;
    const ScanInfoOutcome saved = SaveScanInfo(path, drive, *root, identity, range ? &*range : nullptr, &run);
    if (!saved.Ok()) {
      PrintError(saved.m_strMessage);
      // This replaces the code for read errors: a scan that could not be saved weighs more than
      // unreadable places.
      code = kExitOther;
    } else {
      std::cerr << kMsgSavedSuccessfully << " (" << path.string() << ")" << std::endl;
      // A successful save can carry a message too; it is shown as a note and leaves the exit code
      // alone.
      if (!saved.m_strMessage.empty()) std::cerr << "kovra: note: " << saved.m_strMessage << std::endl;
      if (interrupted && end.m_nTotalSectors)
        std::cerr << "kovra: go on with this scan later: kovra scan lost " << Utf16ToUtf8(drive.m_strDeviceName)
                  << " --resume " << path.string() << std::endl;
    }
  }
  // Hashes are taken while writing only when a report will show them.
  RecoveryRecord record;
  RecoveryRecord* const keep = options.m_strReportPath.empty() ? nullptr : &record;
  if (!options.m_strRecoverDir.empty()) {
    // No patterns and no filter are passed, so every found file is recovered.
    const int recovered = RecoverToFolder(drive, *root, options.m_strRecoverDir, {}, keep);
    // Read errors give way to a failed recovery but survive a clean one, while a failed save is
    // kept in either case. With read errors and an interrupted recovery, the result is
    // kExitInterrupted.
    if (code == kExitOk || (code == kExitSource && recovered != kExitOk)) code = recovered;
  }
  // The report comes last because it uses the record that recovery fills; without recovery the
  // record is empty.
  if (!options.m_strReportPath.empty()) {
    const int reported = WriteReportFile(options.m_strReportPath, drive, *root, &record);
    if (code == kExitOk) code = reported;
  }
  // An interruption sets the code when no other problem did. WasInterrupted is asked as well
  // because one can also arrive after the scan, during saving or reporting.
  if (code == kExitOk && (interrupted || WasInterrupted())) code = kExitInterrupted;
  return code;
}

}  // namespace kovra::cli
