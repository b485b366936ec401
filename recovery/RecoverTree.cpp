/*
 * Chooses nodes of a result tree by glob patterns, filters or marks and writes them below a
 * destination folder. Selection runs first and yields a set holding the chosen nodes and all their
 * ancestors up to the root, so the writing walk can drop any branch whose top is not in the set.
 * That walk keeps a stack of nodes paired with their output folders, writes one item at a time,
 * sorts the outcome into the summary and goes on until the stack is empty or a stop reason is set.
 * Folder times are applied last.
 */
#include "recovery/RecoverTree.h"

#include <algorithm>
#include <map>

#include "core/NodeDetails.h"
#include "core/bytes/Utf16.h"
#include "platform/FileTimes.h"

namespace kovra {
namespace {

// Literal, AnyUnit and Class consume exactly one unit and are judged by MatchesUnit; the star
// kinds span runs and are handled inside GlobMatch.
enum class TokenKind { Literal, AnyUnit, Star, DoubleStar, DoubleStarSlash, Class };

// m_nUnit has a meaning only for Literal, m_bNegated and m_ranges only for Class. Ranges include
// both ends, and a single member is stored as a range with equal ends.
struct Token {
  TokenKind m_nKind = TokenKind::Literal;
  char16_t m_nUnit = 0;
  bool m_bNegated = false;
  std::vector<std::pair<char16_t, char16_t>> m_ranges;
};

// Splits a pattern into tokens from left to right and accepts any input: malformed syntax falls
// back to literals. For example "a?[!0-9]" gives Literal a, AnyUnit and a negated Class with the
// range 0 to 9.
std::vector<Token> Tokenize(std::u16string_view p) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < p.size()) {
    Token t;
    const char16_t c = p[i];
    if (c == u'*') {
      if (i + 1 < p.size() && p[i + 1] == u'*') {
        i += 2;
        t.m_nKind = TokenKind::DoubleStar;
        if (i < p.size() && p[i] == u'/') {
          t.m_nKind = TokenKind::DoubleStarSlash;
          ++i;
        }
        while (i < p.size() && p[i] == u'*') ++i;
      } else {
        t.m_nKind = TokenKind::Star;
        ++i;
      }
    } else if (c == u'?') {
      t.m_nKind = TokenKind::AnyUnit;
      ++i;
    } else if (c == u'[') {
      // A class runs to the next ']' (a ']' right after the opening is a member); without one, '[' is literal.
      size_t j = i + 1;
      // The negation sign is stepped over first, so that in "[!]a]" the first ']' still counts as
      // a member and the class ends at the second.
      if (j < p.size() && (p[j] == u'!' || p[j] == u'^')) ++j;
      if (j < p.size() && p[j] == u']') ++j;
      while (j < p.size() && p[j] != u']') ++j;
      // Only the '[' is consumed here; the units after it are tokenized again as ordinary pattern
      // text.
      if (j >= p.size()) {
        t.m_nUnit = c;
        ++i;
      } else {
        t.m_nKind = TokenKind::Class;
        size_t k = i + 1;
        if (p[k] == u'!' || p[k] == u'^') {
          t.m_bNegated = true;
          ++k;
        }
        // A '-' makes a range only with a member after it inside the brackets: "[a-z]" is one
        // range, while "[a-]" is the two members 'a' and '-'.
        while (k < j) {
          const char16_t lo = p[k];
          if (k + 2 < j && p[k + 1] == u'-') {
            t.m_ranges.push_back({lo, p[k + 2]});
            k += 3;
          } else {
            t.m_ranges.push_back({lo, lo});
            ++k;
          }
        }
        i = j + 1;
      }
    } else if (c == u'\\' && i + 1 < p.size()) {
      // The escaped unit loses any special meaning, so "\*" matches a star. A backslash that ends
      // the pattern has nothing to escape and is taken as a literal below.
      t.m_nUnit = p[i + 1];
      i += 2;
    } else {
      t.m_nUnit = c;
      ++i;
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Capitals of ASCII and Latin-1 lie 0x20 below their small letters, so 0xC4 becomes 0xE4. 0xD7 is
// left out because it is the multiplication sign, and adding 0x20 would equate it with the
// division sign.
char16_t FoldCase(char16_t u) {
  if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return char16_t(u + 0x20);
  return u;
}

bool MatchesUnit(const Token& t, char16_t u, bool ignoreCase) {
  if (ignoreCase && t.m_nKind == TokenKind::Literal) return FoldCase(u) == FoldCase(t.m_nUnit);
  if (ignoreCase && t.m_nKind == TokenKind::Class)
    return MatchesUnit(t, u, false) || MatchesUnit(t, FoldCase(u), false) ||
           (u >= u'a' && u <= u'z' && MatchesUnit(t, char16_t(u - 0x20), false));
  switch (t.m_nKind) {
    case TokenKind::Literal: return u == t.m_nUnit;
    case TokenKind::AnyUnit: return u != u'/';
    case TokenKind::Class: {
      // Tested before the ranges, so that even a negated class such as "[!a]" cannot step over a
      // folder boundary.
      if (u == u'/') return false;
      bool in = false;
      for (const auto& [lo, hi] : t.m_ranges) in = in || (u >= lo && u <= hi);
      return in != t.m_bNegated;
    }
    default: return false;
  }
}

// Whether the medium still answers: its first sector read from the device itself, past any read-ahead.
bool MediumAnswers(NIMB_CDiskDrive& drive) {
  // Called after an incomplete write to tell a damaged spot from a lost device. No device counts
  // as not answering, and a device that reports size zero counts as answering, since there is
  // nothing to probe.
  if (!drive.m_hDevice) return false;
  const uint64_t sector = drive.m_nBytesPerSector ? drive.m_nBytesPerSector : 512;
  std::vector<uint8_t> probe(size_t(std::min<uint64_t>(sector, drive.m_hDevice->SizeInBytes())));
  return probe.empty() || drive.m_hDevice->ReadAt(0, probe.data(), probe.size()) == int64_t(probe.size());
}

// Returns a narrower view of the same text, so the result is valid only as long as the caller's
// string.
std::u16string_view TrimSlashes(std::u16string_view p) {
  while (!p.empty() && p.front() == u'/') p.remove_prefix(1);
  while (!p.empty() && p.back() == u'/') p.remove_suffix(1);
  return p;
}

// The deleted scan's own Lost+Found with nothing in it (older scans kept one): no folder of the volume.
bool IsEmptyLostFound(const ResultNode& node) {
  // All the conditions are needed together: a folder with a child, an id, an origin or the present
  // attribute is kept even under this name.
  return node.IsFolder() && !node.m_pFirstChild && node.m_nId == 0 && node.m_nOrigin == 0 &&
         (node.m_nAttributes & kAttrPresent) == 0 && node.Name() == u"Lost+Found";
}

}  // namespace

// Collects names by climbing the parent links and then joins them in reverse. The root's own name
// is left out; with a null `root` the climb goes to the topmost node and includes it, and for the
// root itself the path is empty.
std::u16string TreePath(const ResultNode& node, const ResultNode* root) {
  std::vector<const ResultNode*> chain;
  for (const ResultNode* n = &node; n && n != root; n = n->m_pParent) chain.push_back(n);
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path.push_back(u'/');
    path += (*it)->Name();
  }
  return path;
}

bool GlobMatch(std::u16string_view pattern, std::u16string_view text, bool ignoreCase) {
  // Dynamic programming over (tokens, text): linear in each, no backtracking blow-up.
  const std::vector<Token> tokens = Tokenize(pattern);
  const size_t n = text.size();
  // row[j] says whether the tokens handled so far match exactly the first j units of the text;
  // next is the same row with one more token. Only these two rows are kept.
  std::vector<char> row(n + 1, 0), next(n + 1, 0);
  row[0] = 1;  // the empty pattern matches the empty text
  for (const Token& t : tokens) {
    std::fill(next.begin(), next.end(), 0);
    switch (t.m_nKind) {
      case TokenKind::Star:
      case TokenKind::DoubleStar:
        // A star either takes nothing (row[j]) or extends its own run by one unit (next[j - 1]),
        // which is why j must ascend. For "a*" on "ab/" the run covers 'b' and stops at '/', so
        // there is no match; "a**" goes on to the end.
        for (size_t j = 0; j <= n; ++j)
          next[j] = row[j] || (j > 0 && next[j - 1] && (t.m_nKind == TokenKind::DoubleStar || text[j - 1] != u'/'));
        break;
      case TokenKind::DoubleStarSlash: {
        // Nothing, or any run that ends in '/'.
        bool any = false;
        for (size_t j = 0; j <= n; ++j) {
          next[j] = row[j] || (j > 0 && text[j - 1] == u'/' && any);
          any = any || row[j];
        }
        break;
      }
      default:
        // One unit is consumed, so the match moves from j - 1 to j. next[0] stays 0 because such a
        // token cannot match empty text.
        for (size_t j = 1; j <= n; ++j) next[j] = row[j - 1] && MatchesUnit(t, text[j - 1], ignoreCase);
        break;
    }
    row.swap(next);
  }
  // Only a match that reaches the end of the text counts; a matched prefix is not enough.
  return row[n] != 0;
}

bool PatternSelects(std::u16string_view pattern, std::u16string_view path, std::u16string_view name) {
  if (pattern.find(u'/') == std::u16string_view::npos) return GlobMatch(pattern, name, true);
  pattern = TrimSlashes(pattern);
  // The glob "root/" has no wildcards, so this is just a caseless comparison of the first five
  // units. "Root/Data" becomes "Data", while "Root/" alone was trimmed to "Root" above and stays a
  // name to match.
  if (pattern.size() > 5 && GlobMatch(u"root/", pattern.substr(0, 5), true)) pattern = TrimSlashes(pattern.substr(5));
  if (GlobMatch(pattern, path, true)) return true;
  // The top folder may be left out.
  for (std::u16string_view top : {std::u16string_view(u"Data/"), std::u16string_view(u"FileType/")})
    if (path.size() > top.size() && path.substr(0, top.size()) == top &&
        GlobMatch(pattern, path.substr(top.size()), true))
      return true;
  return false;
}

bool ItemFilter::Passes(const ResultNode& node) const {
  if (node.IsFolder()) return true;
  if (m_nState != State::Any) {
    // A non-zero origin means the present attribute says nothing about deletion, so such a file
    // fails both Deleted and Existing.
    if (node.m_nOrigin != 0) return false;
    const bool existing = (node.m_nAttributes & kAttrPresent) != 0;
    if (existing != (m_nState == State::Existing)) return false;
  }
  if (!m_conditions.empty() && std::find(m_conditions.begin(), m_conditions.end(), ConditionOf(node)) == m_conditions.end())
    return false;
  if (m_extensions.empty()) return true;
  const std::u16string_view name = node.Name();
  // Only the part after the last dot counts: "a.tar.gz" is tested as "gz". A name without a dot
  // cannot pass once extensions are given.
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view extension = name.substr(dot + 1);
  for (const std::u16string& wanted : m_extensions)
    if (wanted.size() == extension.size() &&
        std::equal(wanted.begin(), wanted.end(), extension.begin(),
                   [](char16_t a, char16_t b) { return FoldCase(a) == FoldCase(b); }))
      return true;
  return false;
}

RecoverSelection SelectForRecovery(const ResultNode& root, const std::vector<std::u16string>& patterns,
                                   const ItemFilter& filter) {
  RecoverSelection selection;
  const bool filtered = !filter.Empty();
  struct Item {
    const ResultNode* m_pNode;
    std::u16string m_strPath;
    bool m_bSelected;  // by the node itself or a folder above it
  };
  // The root is never tested or counted; its children start the walk. Nodes leave this stack out
  // of tree order, which does no harm because the result is a set and two sums.
  std::vector<Item> pending;
  for (const ResultNode* c = root.m_pFirstChild; c; c = c->m_pNextSibling)
    pending.push_back({c, std::u16string(c->Name()), patterns.empty()});
  while (!pending.empty()) {
    Item item = std::move(pending.back());
    pending.pop_back();
    bool selected = item.m_bSelected;
    for (size_t i = 0; !selected && i < patterns.size(); ++i)
      selected = PatternSelects(patterns[i], item.m_strPath, item.m_pNode->Name());
    // Filtered: a selected folder only passes the selection on to what is below it.
    if (selected && (!filtered || (!item.m_pNode->IsFolder() && filter.Passes(*item.m_pNode)))) {
      ++selection.m_nSelected;
      if (!item.m_pNode->IsFolder()) selection.m_nBytes += item.m_pNode->m_nSize;
      // Adds the node and its ancestors, stopping at the first one already present, because that
      // one brought its own ancestors along. A second file in "Data/DCIM" adds itself and stops at
      // DCIM.
      for (const ResultNode* n = item.m_pNode; n && n != &root && selection.m_wanted.insert(n).second;
           n = n->m_pParent) {
      }
    }
    // Children inherit the selection even when a filter kept the folder itself from being counted,
    // so patterns are not tried again below a selected folder.
    for (const ResultNode* c = item.m_pNode->m_pFirstChild; c; c = c->m_pNextSibling)
      pending.push_back({c, item.m_strPath + u'/' + std::u16string(c->Name()), selected});
  }
  return selection;
}

RecoverSelection SelectMarked(const ResultNode& root) {
  RecoverSelection selection;
  std::vector<const ResultNode*> pending;
  for (const ResultNode* c = root.m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  while (!pending.empty()) {
    const ResultNode* node = pending.back();
    pending.pop_back();
    // Each node is judged by its own mark and nothing is passed down, unlike in SelectForRecovery;
    // an unmarked child of a marked folder stays out.
    if (node->m_nMarkState != 0) {
      ++selection.m_nSelected;
      if (!node->IsFolder()) selection.m_nBytes += node->m_nSize;
      for (const ResultNode* n = node; n && n != &root && selection.m_wanted.insert(n).second; n = n->m_pParent) {
      }
    }
    for (const ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  }
  return selection;
}

namespace {

// The old path a carved file is written under with RecoverRequest::m_bOriginalLayout; empty when none.
std::u16string_view OriginalPathOf(const ResultNode& node) {
  // The view returned points into the node's details and must not outlive them.
  const NodeDetails* details = node.IsFolder() ? nullptr : FindNodeDetails(node);
  return details ? std::u16string_view(details->m_strOriginalPath) : std::u16string_view();
}

// The old folders of one recovery run below its destination, made as files need them.
class COriginalFolders {
 public:
  explicit COriginalFolders(std::filesystem::path destination) : m_destination(std::move(destination)) {}

  // The folder for a file whose old path is `path` ('/'-separated, its last name the file's), made with
  // the folders on the way; empty when one of them cannot be made or a name there is not a folder.
  std::filesystem::path FolderFor(std::u16string_view path) {
    namespace fs = std::filesystem;
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return m_destination;
    const std::u16string folder(path.substr(0, slash));
    // Many files share one old folder, so the file system is touched only for the first of them.
    if (auto it = m_made.find(folder); it != m_made.end()) return it->second;
    fs::path at = m_destination;
    size_t begin = 0;
    // Takes one name per round: "DCIM/100CANON" gives units 0 to 4, then 5 to 13, and begin 14
    // ends the loop. Past 64 levels the remaining names are dropped and the file goes into the
    // folder reached so far.
    for (int depth = 0; begin <= folder.size() && depth < 64; ++depth) {
      const size_t end = std::min(folder.find(u'/', begin), folder.size());
      at /= SafeOutputName(std::u16string_view(folder).substr(begin, end - begin));
      std::error_code err;
      // A link is never followed: only a real folder, or one made here, is written into.
      if (fs::symlink_status(at, err).type() != fs::file_type::directory && !fs::create_directory(at, err)) return {};
      begin = end + 1;
    }
    // Stored only when every level exists, so a folder that failed is tried again for the next
    // file.
    return m_made[folder] = at;
  }

 private:
  std::filesystem::path m_destination;
  // Keyed by the old folder path as recorded, before its names are made harmless; the value is the
  // real output folder.
  std::map<std::u16string, std::filesystem::path> m_made;
};

}  // namespace

std::string IncompleteFilesText(const RecoverSummary& summary) {
  if (summary.m_nIncomplete == 0) return {};
  const std::string last = "\"" + summary.m_lastPartial.string() + "\"";
  // An empty m_lastPartial with a count of one means that nothing of the file was kept under a
  // partial name.
  if (summary.m_nIncomplete == 1)
    return summary.m_lastPartial.empty() ? "1 file incomplete, removed" : "1 file incomplete, kept as " + last;
  return std::to_string(summary.m_nIncomplete) + " files incomplete, kept with " + kPartialSuffix +
         " added to their names" + (summary.m_lastPartial.empty() ? "" : " (the last: " + last + ")");
}

RecoverSummary RecoverResultTree(const ResultNode& root, const std::filesystem::path& destination,
                                 NIMB_CDiskDrive& drive, const RecoverRequest& request) {
  RecoverSummary summary;
  RecoverSelection patterned;
  // `patterned` has to live as long as the run, since `selection` may refer to it.
  if (!request.m_pSelection) patterned = SelectForRecovery(root, request.m_patterns, request.m_filter);
  const RecoverSelection& selection = request.m_pSelection ? *request.m_pSelection : patterned;
  const auto& wanted = selection.m_wanted;
  summary.m_nSelected = selection.m_nSelected;
  if (ScanState* state = request.m_progress.m_pState) {
    state->m_nProgressTotal = selection.m_nBytes;
    state->m_nProgressDone = 0;
  }

  // Writing, in tree order: each folder before its children, which go into the folder just created.
  struct Item {
    const ResultNode* m_pNode;
    std::filesystem::path m_folder;
  };
  std::vector<Item> pending;
  // With the old layout, a tree folder is made only when a file written into it (or below) has no old path.
  std::unordered_set<const ResultNode*> treeFolders;
  // Each file without an old path claims the folders above it, and a climb ends at a folder
  // claimed before. The set must be complete before the walk, which decides on a folder before
  // seeing its files.
  if (request.m_bOriginalLayout)
    for (const ResultNode* n : wanted)
      if (!n->IsFolder() && OriginalPathOf(*n).empty())
        for (const ResultNode* up = n->m_pParent; up && treeFolders.insert(up).second;) up = up->m_pParent;
  COriginalFolders originalFolders(destination);
  auto pushChildren = [&](const ResultNode& parent, const std::filesystem::path& folder) {
    std::vector<const ResultNode*> children;
    for (const ResultNode* c = parent.m_pFirstChild; c; c = c->m_pNextSibling)
      if (wanted.count(c) && !IsEmptyLostFound(*c)) children.push_back(c);
    // Pushed in reverse because the stack hands out the last entry first; this way siblings are
    // written in tree order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, folder});
  };
  pushChildren(root, destination);
  // Shared by all writes of this run, so each one is told about the files written before it.
  CRecoveryRunFiles written;
  // Folders get their times once everything is written into them: at the end, however the walk ends.
  struct FolderTime {
    std::filesystem::path m_path;
    int64_t m_nTime;
  };
  std::vector<FolderTime> folderTimes;
  while (!pending.empty() && summary.m_nStop == RecoveryStop::Done) {
    const Item item = pending.back();
    pending.pop_back();
    // Checked before the item is started, so a cancel seen here leaves nothing half written and
    // the item is not reported.
    if (request.m_progress.m_pState && request.m_progress.m_pState->CheckCancel()) {
      summary.m_nStop = RecoveryStop::Interrupted;
      break;
    }
    if (request.m_bOriginalLayout && item.m_pNode->IsFolder() && !treeFolders.count(item.m_pNode)) {
      pushChildren(*item.m_pNode, item.m_folder);  // every file below goes to its old folder
      continue;
    }
    RecoverItemReport report;
    report.m_pNode = item.m_pNode;
    std::filesystem::path folder = item.m_folder;
    if (const std::u16string_view original = OriginalPathOf(*item.m_pNode); request.m_bOriginalLayout && !original.empty()) {
      std::filesystem::path made = originalFolders.FolderFor(original);
      // Where the old folder cannot be made, the tree folder that was left out is made after all.
      if (made.empty() && !treeFolders.count(item.m_pNode->m_pParent))
        made = originalFolders.FolderFor(TreePath(*item.m_pNode, &root));
      if (!made.empty()) folder = std::move(made);
    }
    report.m_outcome = TryWriteResultItem(*item.m_pNode, folder, drive, request.m_progress, &written);
    const WriteOutcome& outcome = report.m_outcome;
    // Incomplete and interrupted files count whether or not their .partial name could be had; a failed
    // write only when something of it was kept.
    const WriteStatus status = outcome.m_nStatus;
    const bool partial = status == WriteStatus::Incomplete || status == WriteStatus::Interrupted ||
                         (status == WriteStatus::Failed && !outcome.m_path.empty());
    if (partial) {
      ++summary.m_nIncomplete;
      summary.m_nIncompleteBytes += outcome.m_nBytesWritten;
      if (!outcome.m_path.empty()) summary.m_lastPartial = outcome.m_path;
    }
    switch (outcome.m_nStatus) {
      case WriteStatus::Skipped:
        ++summary.m_nSkipped;
        break;
      case WriteStatus::Incomplete:
        // An unreadable spot alone does not end the run; it goes on with the next item as long as
        // the device still answers.
        if (!MediumAnswers(drive)) {
          summary.m_nStop = RecoveryStop::SourceLost;
          summary.m_stopItem = outcome.m_path;
          summary.m_strStopMessage = "The source " + Utf16ToUtf8(drive.m_strDeviceName) +
                                     " no longer answers: recovery stopped at \"" + outcome.m_path.string() + "\".";
        }
        break;
      case WriteStatus::Interrupted:
        summary.m_nStop = RecoveryStop::Interrupted;
        break;
      case WriteStatus::Failed:
        summary.m_nStop = outcome.m_bOutputFull ? RecoveryStop::OutputFull : RecoveryStop::WriteError;
        summary.m_stopItem = outcome.m_item;
        summary.m_strStopMessage = outcome.m_strMessage;
        break;
      case WriteStatus::Written:
        if (item.m_pNode->IsFolder()) {
          ++summary.m_nFolders;
        } else if (ConditionOf(*item.m_pNode) == ECondition::Overwritten) {
          ++summary.m_nOverwritten;
        } else if (ConditionOf(*item.m_pNode) == ECondition::PartlyOverwritten) {
          ++summary.m_nPartlyOverwritten;
        } else {
          ++summary.m_nFiles;
          summary.m_nBytes += outcome.m_nBytesWritten;
          if (outcome.m_bCutOff) ++summary.m_nCutOff;
        }
        break;
    }
    // Reported before the loop condition looks at m_nStop, so the item that stopped the run is
    // reported too.
    if (request.m_fnOnItem) {
      report.m_strTreePath = TreePath(*item.m_pNode, &root);
      request.m_fnOnItem(report);
    }
    if (outcome.m_nStatus == WriteStatus::Written && item.m_pNode->IsFolder()) {
      if (const std::optional<int64_t> t = OutputItemTime(*item.m_pNode))
        folderTimes.push_back({outcome.m_path, *t});
      // Children are queued only now because they need outcome.m_path, the folder as it was really
      // created, for their own output.
      pushChildren(*item.m_pNode, outcome.m_path);
    }
  }
  for (const FolderTime& f : folderTimes) platform::SetFileTimes(f.m_path.string(), f.m_nTime, f.m_nTime);
  return summary;
}

}  // namespace kovra
