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
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/FileSystemContent.h"

namespace kovra {

// Raised when an output item cannot be created or written for a reason other than the quiet skip cases
// (for example permission denied or a full disk). Its text is one sentence for the user, naming the item.
// A file that could not be written completely never keeps its name: it is kept as NAME.partial (m_partial)
// or, where even that rename failed, removed.
class CRecoveryAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  CRecoveryAbort(const std::string& text, std::filesystem::path item, bool outputFull,
                 std::filesystem::path partial = {}, uint64_t bytesWritten = 0)
      : std::runtime_error(text),
        m_item(std::move(item)),
        m_bOutputFull(outputFull),
        m_partial(std::move(partial)),
        m_nBytesWritten(bytesWritten) {}
  std::filesystem::path m_item;     // the output file or folder that failed (empty when not known)
  bool m_bOutputFull = false;       // the output file system is full (no space, quota or size limit)
  std::filesystem::path m_partial;  // where the incomplete file was kept (empty: none was kept)
  uint64_t m_nBytesWritten = 0;     // bytes of the item written before it failed
};

// The number put in front of a name that an existing item already holds ("183Photos"); the tries after it
// are numbered ("183Photos (2)", "183IMG_0001 (3).JPG").
constexpr const char* kExistingItemPrefix = "183";
// Added to the name of a file that could not be written completely ("IMG_0001.JPG.partial").
constexpr const char* kPartialSuffix = ".partial";
// The longest output name, in UTF-8 bytes (the usual file-system limit).
constexpr size_t kMaxOutputNameBytes = 255;
// How many names CreateOutputItem tries for one item before it gives up.
constexpr unsigned kMaxNameTries = 10000;

// One harmless path component for `name`: "/", NUL and control characters (U+0001-U+001F, U+007F-U+009F:
// escape sequences, line breaks) become "_", an empty name "_", "." "_" and ".." "__"; a name longer than
// kMaxOutputNameBytes is shortened, keeping its extension. UTF-8.
std::string SafeOutputName(std::u16string_view name);

// Try `attempt` for the output name `name` (a SafeOutputName): 0 the name itself, 1 kExistingItemPrefix in
// front, from 2 on also " (attempt)" before the extension (a file's last ".xyz", up to 32 bytes; a folder
// has none). The stem is shortened on a character boundary when the result would exceed
// kMaxOutputNameBytes.
std::string OutputNameTry(const std::string& name, unsigned attempt, bool folder);

// Where progress of the bytes copied goes, and where a cancel request is seen; all may be null.
struct CopyProgress {
  ScanState* m_pState = nullptr;        // m_nProgressDone grows by the bytes copied; a cancel stops the copy
  IScanObserver* m_pObserver = nullptr; // told after every piece
  WrittenBytesTap m_fnWritten;          // handed every piece of bytes written (may be empty)
};

// The writer's state for the item being written.
struct COutputItem {
  // Open output file (read and write); null for a folder or when nothing was created. Its buffer is kept
  // per thread (so that the C library asks the system nothing for it): one open output file per thread.
  std::FILE* m_hFile = nullptr;
  std::filesystem::path m_path;     // the file or folder created (its name possibly prefixed)
  uint64_t m_nBytesWritten = 0;
  std::string m_strSkipReason;      // why CreateOutputItem skipped the item
};

// The files one recovery run has created so far. Within a run a file never replaces another: two items
// of the same name (two deleted files whose names differ only in the character the deletion overwrote)
// both survive. Kept as hashes of the paths with ASCII letters folded to one case, so that an output file
// system that ignores case is covered too; a collision only costs a prefixed name, never a file. It also
// remembers, per wanted name, the name try to start from, so that many items of one name cost one try each.
class CRecoveryRunFiles {
 public:
  bool Contains(const std::filesystem::path& path) const;
  void Add(const std::filesystem::path& path);
  unsigned FirstTry(const std::filesystem::path& wanted) const;
  void SetFirstTry(const std::filesystem::path& wanted, unsigned attempt);

 private:
  static uint64_t Key(const std::filesystem::path& path);
  std::unordered_set<uint64_t> m_keys;
  std::unordered_map<uint64_t, unsigned> m_firstTry;
};

// Creates the output file or folder for `node` inside `folder`, trying the names OutputNameTry gives in
// turn. The exclusive creation is the check for an existing item: only when it finds the name taken is the
// holder looked at. An existing plain file is replaced, unless `run` says this run created it or it is
// the medium being recovered (`source`, may be empty); anything else there (a folder, a link, a device) is
// left alone and the next name is tried. Creation never follows a link out of the destination. A file
// created is added to `run` (may be null: then every existing plain file is replaced). Returns 1 when
// created, 0 when the item is skipped (the folder is missing, the path is too long, no free name is left;
// the reason is in item.m_strSkipReason). Throws CRecoveryAbort for any other failure.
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

enum class WriteStatus {
  Written,      // complete (a carved file cut off by the medium's end: all the medium holds of it)
  Skipped,      // not created; m_strMessage says why
  Incomplete,   // the source could not be read completely: kept as NAME.partial (m_path)
  Interrupted,  // a cancel request stopped the copy: kept as NAME.partial (m_path)
  Failed,       // the output item could not be created or written (TryWriteResultItem only): what was
                // written is kept as NAME.partial (m_path, empty when nothing was kept)
};

struct WriteOutcome {
  WriteStatus m_nStatus = WriteStatus::Written;
  std::filesystem::path m_path;  // the output created (for an incomplete file its .partial name; empty when none)
  std::string m_strMessage;      // one sentence for every status but Written
  bool m_bCutOff = false;        // Written: a carved file cut off by the end of the medium, its part written
  bool m_bOutputFull = false;    // Failed: the output file system is full
  uint64_t m_nBytesWritten = 0;  // bytes written into the file (kept complete or as NAME.partial)
  std::filesystem::path m_item;  // Failed: the output file or folder that could not be created or written
};

// The time a written item is given (seconds since 1970 UTC, for its modification and access times): the
// modification (else creation) time the file system recorded, from the node's details; for a scan saved
// without them, the date the node's record keeps (modified, else created; local midnight of that day); for a
// carved photo or movie, the capture time its own metadata gives (CaptureTimeOf), read from `written` (the
// open output file, `size` bytes; may be null for a folder). Nothing otherwise: the item keeps the time it
// was written.
std::optional<int64_t> OutputItemTime(const ResultNode& node, std::FILE* written = nullptr, uint64_t size = 0);

// Writes `node` into `folder`: creates the output item (CreateOutputItem, with `run`) and, for a file,
// fills it (carved nodes by CopyCarvedItem, file-system nodes by ReadFileSystemItem), never with more bytes
// than the medium holds. A folder node only creates its folder; the caller writes its children into
// WriteOutcome::m_path (and gives the folder its OutputItemTime afterwards, as writing into it changes its
// time). A file written completely gets its OutputItemTime, set on the open file. A file that could not be
// written completely (a read failure, a cancel, a write failure) is renamed NAME.partial, never replacing
// anything (the names OutputNameTry gives for "NAME.partial"), and keeps the time it was written.
// Never throws for the item: a failure to create or write it is the outcome Failed.
WriteOutcome TryWriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                                const CopyProgress& progress = {}, CRecoveryRunFiles* run = nullptr);

// TryWriteResultItem for a single item: Failed is thrown as CRecoveryAbort.
WriteOutcome WriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                             const CopyProgress& progress = {}, CRecoveryRunFiles* run = nullptr);

}  // namespace kovra
