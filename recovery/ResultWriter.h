#pragma once
// The recovered-file writer: turns one result node into a file (or folder) inside a destination folder.
//
// A carved node is copied as the byte range that starts at 512-byte sector m_nStart (plus m_nDataOffset
// bytes) and holds exactly m_nSize bytes; a file-system node is handed to the file-system content reader of
// the drive (ReadFileSystemItem). The source is only ever read. Names come from a medium or a scan-info
// file and are not trusted: SafeOutputName turns each into one harmless path component, so nothing is
// written outside the destination folder.
//
// Runs on the thread that owns the drive after the scan has ended; one item at a time.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/FileSystemContent.h"

namespace kovra {

// Raised when an output item cannot be created or written for a reason other than the quiet skip cases
// (for example permission denied or a full disk). It abandons the command that called the writer; its
// text is one sentence for the user, naming the item. A file that could not be written completely has
// been removed, so that no cut-off file is left looking like a recovered one.
class CRecoveryAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  CRecoveryAbort(const std::string& text, std::filesystem::path item, bool outputFull)
      : std::runtime_error(text), m_item(std::move(item)), m_bOutputFull(outputFull) {}
  std::filesystem::path m_item;  // the output file or folder that failed (empty when not known)
  bool m_bOutputFull = false;    // the output file system is full (no space, quota or size limit)
};

// The number put in front of a name that an existing folder already holds ("183Photos").
constexpr const char* kExistingItemPrefix = "183";
// The longest output name, in UTF-8 bytes (the usual file-system limit).
constexpr size_t kMaxOutputNameBytes = 255;

// One harmless path component for `name`: "/" and NUL become "_", an empty name "_", "." "_" and ".." "__";
// a name longer than kMaxOutputNameBytes is shortened, keeping its extension. UTF-8.
std::string SafeOutputName(std::u16string_view name);

// Where progress of the bytes copied goes, and where a cancel request is seen; both may be null.
struct CopyProgress {
  ScanState* m_pState = nullptr;        // m_nProgressDone grows by the bytes copied; a cancel stops the copy
  IScanObserver* m_pObserver = nullptr; // told after every piece
  WrittenBytesTap m_fnWritten;          // handed every piece of bytes written (may be empty)
};

// The writer's state for the item being written.
struct COutputItem {
  std::FILE* m_hFile = nullptr;     // open output file; null for a folder or when nothing was created
  std::filesystem::path m_path;     // the file or folder created (its name possibly prefixed)
  uint64_t m_nBytesWritten = 0;
  std::string m_strSkipReason;      // why CreateOutputItem skipped the item
};

// The files one recovery run has created so far. Within a run a file never replaces another: two items
// of the same name (two deleted files whose names differ only in the character the deletion overwrote)
// both survive. Kept as hashes of the paths with ASCII letters folded to one case, so that an output file
// system that ignores case is covered too; a collision only costs a prefixed name, never a file.
class CRecoveryRunFiles {
 public:
  bool Contains(const std::filesystem::path& path) const;
  void Add(const std::filesystem::path& path);

 private:
  static uint64_t Key(const std::filesystem::path& path);
  std::unordered_set<uint64_t> m_keys;
};

// Creates the output file or folder for `node` inside `folder`. An existing file of the same name is
// replaced, unless `run` says this run created it; a name that such a file, an existing folder (or anything
// but a plain file) holds gets kExistingItemPrefix in front, repeatedly, while the name stays within
// kMaxOutputNameBytes. A file created is added to `run` (may be null: then every existing file is
// replaced). Returns 1 when created, 0 when the item is skipped (the folder is missing, the path or name
// is too long, no free name is left; the reason is in item.m_strSkipReason). Throws CRecoveryAbort for
// any other failure.
// `source` (may be empty) names the medium being recovered: an existing file that is it (an image file in
// the destination) is never replaced either.
int CreateOutputItem(const ResultNode& node, const std::filesystem::path& folder, COutputItem& item,
                     CRecoveryRunFiles* run = nullptr, const std::filesystem::path& source = {});

enum class CopyResult {
  Complete,     // all m_nSize bytes written
  CutOff,       // the item runs past the end of the medium: all the medium holds of it was written
  ReadFailed,   // the source could not be read (or ends before the item does); what was read is written
  WriteFailed,  // the output could not be written
  Interrupted,  // a cancel request was seen
};

// Copies the carved item `node` from `drive` to `file`: exactly m_nSize bytes starting at byte
// m_nStart x 512 + m_nDataOffset, read in 2 MiB pieces of whole device sectors; of an item that runs past
// the end of the medium, what the medium holds (CutOff).
CopyResult CopyCarvedItem(const ResultNode& node, NIMB_CDiskStorageMd& drive, std::FILE* file,
                          const CopyProgress& progress, uint64_t* bytesWritten = nullptr);

enum class WriteStatus { Written, Skipped, Incomplete, Interrupted };

struct WriteOutcome {
  WriteStatus m_nStatus = WriteStatus::Written;
  std::filesystem::path m_path;  // the output created (empty when skipped)
  std::string m_strMessage;      // one sentence for Skipped and Incomplete
  bool m_bCutOff = false;        // Written: a carved file cut off by the end of the medium, its part written
};

// The time a written item is given (seconds since 1970 UTC, for its modification and access times): the
// modification (else creation) time the file system recorded, from the node's details; for a scan saved
// without them, the date the node's record keeps (modified, else created; local midnight of that day); for a carved photo or movie `written`, the capture time its own metadata gives (CaptureTimeOf).
// Nothing otherwise: the item keeps the time it was written.
std::optional<int64_t> OutputItemTime(const ResultNode& node, const std::filesystem::path& written);

// Writes `node` into `folder`: creates the output item (CreateOutputItem, with `run`) and, for a file,
// fills it (carved nodes by CopyCarvedItem, file-system nodes by ReadFileSystemItem). A folder node only
// creates its folder; the caller writes its children into WriteOutcome::m_path (and gives the folder its
// OutputItemTime afterwards, as writing into it changes its time). A file written whole or in part gets
// its OutputItemTime. Throws CRecoveryAbort when
// the item cannot be created or written (the output file is closed and, when it could not be written
// completely, removed first).
WriteOutcome WriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                             const CopyProgress& progress = {}, CRecoveryRunFiles* run = nullptr);

}  // namespace kovra
