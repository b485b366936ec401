#include "recovery/ResultWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/BaseScanner.h"
#include "core/NodeDetails.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FileSystemContent.h"
#include "platform/OutputFiles.h"
#include "recovery/CaptureTime.h"
#include "scanners/FormatCatalogue.h"

namespace kovra {
namespace {

constexpr uint64_t kPieceBytes = 2 * 1024 * 1024;
// Reads and buffers start on this boundary, so that the device and the page cache see aligned requests.
constexpr size_t kBufferAlignment = 4096;
// The output file's buffer: small files go out in one write.
constexpr size_t kOutputBufferBytes = 64 * 1024;

bool IsSkipError(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::filename_too_long;
}

std::string Quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// Errors that mean the output file system has no room left for the file.
bool IsOutputFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool IsControl(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

// The length of the longest start of `text` that is at most `bytes` long and ends on a character boundary.
size_t CutOnCharacter(const std::string& text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && (uint8_t(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

// Where a file name's extension starts (its last ".xyz" of up to 32 bytes, not at the start), or npos.
size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? dot : std::string::npos;
}

// The per-thread copy buffer, aligned, kept for the thread's next item; left uninitialised: only bytes the
// medium delivered are written out.
uint8_t* CopyBuffer(size_t capacity) {
  struct AlignedFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kBufferAlignment)); }
  };
  thread_local std::unique_ptr<uint8_t[], AlignedFree> buffer;
  thread_local size_t bufferSize = 0;
  if (bufferSize < capacity) {
    buffer.reset();
    bufferSize = 0;
    buffer.reset(static_cast<uint8_t*>(::operator new[](capacity, std::align_val_t(kBufferAlignment))));
    bufferSize = capacity;
  }
  return buffer.get();
}

// Renames the incomplete file `path` to NAME.partial (or the next free try of that name), never replacing
// anything. Returns the new path; empty when no name could be had, and the file is then removed.
std::filesystem::path KeepAsPartial(const std::filesystem::path& path, CRecoveryRunFiles* run) {
  const std::string wanted = path.filename().string() + kPartialSuffix;
  for (unsigned attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::filesystem::path target = path.parent_path() / OutputNameTry(wanted, attempt, false);
    if (run && run->Contains(target)) continue;
    const int err = platform::RenameNoReplace(path.string(), target.string());
    if (err == 0) {
      if (run) run->Add(target);
      return target;
    }
    if (err != EEXIST && err != ENOTEMPTY && err != EISDIR) break;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return {};
}

// " It is kept as "X.partial"." or, when it could not be kept, " The incomplete file was removed."
std::string PartialFate(const std::filesystem::path& partial) {
  return partial.empty() ? " The incomplete file was removed." : " It is kept as " + Quoted(partial) + ".";
}

}  // namespace

std::string SafeOutputName(std::u16string_view name) {
  std::u16string cleaned(name);
  for (char16_t& u : cleaned)
    if (u == u'/' || IsControl(u)) u = u'_';
  if (cleaned.empty() || cleaned == u".") cleaned = u"_";
  else if (cleaned == u"..") cleaned = u"__";
  std::string text = Utf16ToUtf8(cleaned);
  if (text.size() <= kMaxOutputNameBytes) return text;

  // Too long for a file name: shorten the stem and keep a short extension.
  const size_t dot = ExtensionStart(text);
  const std::string extension = dot == std::string::npos ? std::string() : text.substr(dot);
  return text.substr(0, CutOnCharacter(text, kMaxOutputNameBytes - extension.size())) + extension;
}

std::string OutputNameTry(const std::string& name, unsigned attempt, bool folder) {
  if (attempt == 0) return name;
  const size_t dot = folder ? std::string::npos : ExtensionStart(name);
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string number = attempt >= 2 ? " (" + std::to_string(attempt) + ")" : std::string();
  const size_t fixed = std::string(kExistingItemPrefix).size() + number.size() + extension.size();
  if (fixed + stem.size() > kMaxOutputNameBytes)
    stem.resize(CutOnCharacter(stem, fixed < kMaxOutputNameBytes ? kMaxOutputNameBytes - fixed : 0));
  return kExistingItemPrefix + stem + number + extension;
}

uint64_t CRecoveryRunFiles::Key(const std::filesystem::path& path) {
  std::string folded = path.lexically_normal().string();
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return std::hash<std::string>{}(folded);
}

bool CRecoveryRunFiles::Contains(const std::filesystem::path& path) const { return m_keys.count(Key(path)) != 0; }

void CRecoveryRunFiles::Add(const std::filesystem::path& path) { m_keys.insert(Key(path)); }

unsigned CRecoveryRunFiles::FirstTry(const std::filesystem::path& wanted) const {
  const auto it = m_firstTry.find(Key(wanted));
  return it == m_firstTry.end() ? 0 : it->second;
}

void CRecoveryRunFiles::SetFirstTry(const std::filesystem::path& wanted, unsigned attempt) {
  m_firstTry[Key(wanted)] = attempt;
}

int CreateOutputItem(const ResultNode& node, const std::filesystem::path& folder, COutputItem& item,
                     CRecoveryRunFiles* run, const std::filesystem::path& source) {
  namespace fs = std::filesystem;
  item = COutputItem{};
  const bool isFolder = node.IsFolder();
  const std::string name = SafeOutputName(node.Name());
  const fs::path wanted = folder / name;
  bool replaced = false;  // a plain file of an earlier run was removed for this item already
  for (unsigned attempt = run ? run->FirstTry(wanted) : 0; attempt < kMaxNameTries; ++attempt) {
    const fs::path target = folder / OutputNameTry(name, attempt, isFolder);
    // A file this run wrote keeps its name: no system call needed to know it is taken.
    if (!isFolder && run && run->Contains(target)) continue;
    std::error_code err;
    bool created = false;
    if (isFolder) {
      created = fs::create_directory(target, err);
      // Not created and no error: a folder (or a link to one) holds the name already.
      if (!created && !err) err = std::make_error_code(std::errc::file_exists);
    } else {
      // Exclusive creation: it is the check for an existing item, and it never follows a link.
      errno = 0;
      item.m_hFile = std::fopen(target.c_str(), "w+bxe");
      created = item.m_hFile != nullptr;
      if (created) {
        thread_local std::unique_ptr<char[]> buffer(new char[kOutputBufferBytes]);
        std::setvbuf(item.m_hFile, buffer.get(), _IOFBF, kOutputBufferBytes);
      }
      err = std::error_code(created ? 0 : errno ? errno : EIO, std::generic_category());
      if (!created && err == std::errc::file_exists && !replaced) {
        // A plain file left by an earlier run is replaced; the source image itself, a folder, a link or a
        // device stays untouched and the next name is tried.
        std::error_code statusError, sameError;
        const fs::file_status status = fs::symlink_status(target, statusError);
        if (status.type() == fs::file_type::regular &&
            !(!source.empty() && fs::equivalent(target, source, sameError))) {
          if (!fs::remove(target, err) && err)
            throw CRecoveryAbort("Cannot replace " + Quoted(target) + ": " + err.message() + ".");
          replaced = true;
          --attempt;  // the same name again (unsigned: wraps and comes back)
          continue;
        }
      }
    }
    if (created) {
      item.m_path = target;
      if (run && !isFolder) {
        run->Add(target);
        run->SetFirstTry(wanted, attempt + 1);
      }
      return 1;
    }
    if (err == std::errc::file_exists || err == std::errc::is_a_directory) continue;
    const std::string what = (isFolder ? "the folder " : "") + Quoted(target) + ": " + err.message() + ".";
    if (IsSkipError(err)) {
      item.m_strSkipReason = "cannot create " + what;
      return 0;
    }
    throw CRecoveryAbort("Cannot create " + what, target, IsOutputFull(err.value()));
  }
  item.m_strSkipReason = "no free name is left for " + Quoted(name) + " in " + Quoted(folder) + ".";
  return 0;
}

CopyResult CopyCarvedItem(const ResultNode& node, NIMB_CDiskStorageMd& drive, std::FILE* file,
                          const CopyProgress& progress, uint64_t* bytesWritten) {
  uint64_t written = 0;
  auto finish = [&](CopyResult r) {
    if (bytesWritten) *bytesWritten = written;
    return r;
  };
  const uint64_t sector = drive.m_nBytesPerSector ? drive.m_nBytesPerSector : kSectorBytes;
  // Carved positions count 512-byte units whatever the device's sector size.
  if (node.m_nStart > (UINT64_MAX - node.m_nDataOffset) / kSectorBytes) return finish(CopyResult::ReadFailed);
  const uint64_t start = node.m_nStart * kSectorBytes + node.m_nDataOffset;
  uint64_t remaining = node.m_nSize;
  const uint64_t headroom = UINT64_MAX - 4 * sector - kPieceBytes;
  if (start > headroom || remaining > headroom - start) return finish(CopyResult::ReadFailed);
  // A find that claims to run past the medium's end (recorded so before sizes were cut to the medium):
  // what the medium holds of it.
  const uint64_t mediumBytes = drive.SizeInBytes();
  const bool cutOff = mediumBytes > 0 && start < mediumBytes && remaining > mediumBytes - start;
  if (cutOff) remaining = mediumBytes - start;
  const uint64_t end = start + remaining;
  if (remaining == 0) return finish(cutOff ? CopyResult::CutOff : CopyResult::Complete);

  // Reads of whole device sectors, as raw devices require, each (but the first) starting where the last
  // ended: pieces of the largest multiple of the sector size within kPieceBytes.
  const uint64_t piece = std::max<uint64_t>(sector, kPieceBytes / sector * sector);
  uint64_t readAt = start - start % sector;
  const uint64_t readEnd = (end + sector - 1) / sector * sector;
  uint8_t* const buffer = CopyBuffer(size_t(std::min(piece, readEnd - readAt)));
  while (readAt < end) {
    if (progress.m_pState && progress.m_pState->CheckCancel()) return finish(CopyResult::Interrupted);
    const uint64_t want = std::min(piece, readEnd - readAt);
    const int64_t got = drive.ReadBytesAt(buffer, size_t(want), readAt);
    if (got < 0) return finish(CopyResult::ReadFailed);
    const uint64_t from = std::max(readAt, start);
    const uint64_t to = std::min(readAt + uint64_t(got), std::min(readAt + want, end));
    const uint64_t avail = to > from ? to - from : 0;
    const uint8_t* data = buffer + (from - readAt);
    const size_t put = avail ? std::fwrite(data, 1, size_t(avail), file) : 0;
    if (put != avail) {
      written += put;
      return finish(CopyResult::WriteFailed);
    }
    if (avail && progress.m_fnWritten) progress.m_fnWritten(data, size_t(avail));
    written += avail;
    if (progress.m_pState) progress.m_pState->m_nProgressDone += avail;
    if (progress.m_pObserver && progress.m_pState) progress.m_pObserver->OnScanProgress(*progress.m_pState);
    // The medium ends (or fails) before the item does.
    if (uint64_t(got) < want && to < end) return finish(CopyResult::ReadFailed);
    readAt += want;
  }
  return finish(cutOff ? CopyResult::CutOff : CopyResult::Complete);
}

std::optional<int64_t> OutputItemTime(const ResultNode& node, std::FILE* written, uint64_t size) {
  if (const NodeDetails* details = FindNodeDetails(node)) {
    const NodeTimes& times = details->m_times;
    if (const uint64_t t = times.m_nModified ? times.m_nModified : times.m_nCreated)
      if (const std::optional<int64_t> seconds = FileSystemTime(t, times.m_bLocal)) return seconds;
  }
  if (node.m_nModifiedDate) return DosDateTime(node.m_nModifiedDate);
  if (node.m_nCreatedDate) return DosDateTime(node.m_nCreatedDate);
  if (node.m_nOrigin != 0 && !node.IsFolder() && written) {
    const std::u16string_view name = node.Name();
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return std::nullopt;
    return CaptureTimeOfOpenFile(CaptureTimeOfExtension(Utf16ToUtf8(name.substr(dot + 1))), written, size);
  }
  return std::nullopt;
}

WriteOutcome TryWriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                                const CopyProgress& progress, CRecoveryRunFiles* run) {
  COutputItem item;
  try {
    if (!CreateOutputItem(node, folder, item, run, Utf16ToUtf8(drive.m_strDeviceName)))
      return {WriteStatus::Skipped, {}, item.m_strSkipReason};
  } catch (const CRecoveryAbort& e) {
    WriteOutcome failed{WriteStatus::Failed, {}, e.what()};
    failed.m_bOutputFull = e.m_bOutputFull;
    failed.m_item = e.m_item;
    return failed;
  }
  if (!item.m_hFile) return {WriteStatus::Written, item.m_path, {}};

  CopyResult result;
  errno = 0;
  if (node.m_nOrigin != 0) {
    result = CopyCarvedItem(node, drive, item.m_hFile, progress, &item.m_nBytesWritten);
  } else {
    ScanState* state = progress.m_pState;
    const uint64_t doneBefore = state ? state->m_nProgressDone.load() : 0;
    const WrittenBytesTap counted = [&item, &progress](const uint8_t* data, size_t count) {
      item.m_nBytesWritten += count;
      if (progress.m_fnWritten) progress.m_fnWritten(data, count);
    };
    const int ok = ReadFileSystemItem(node, drive, item.m_hFile, state, counted);
    const bool cancelled = state && state->m_nState.load() == kStateStopped;
    result = std::ferror(item.m_hFile) ? CopyResult::WriteFailed
             : ok                      ? CopyResult::Complete
             : cancelled               ? CopyResult::Interrupted
                                       : CopyResult::ReadFailed;
    if (state) {
      // The selection counted the recorded size; a copy cut short still counts as done.
      state->m_nProgressDone = doneBefore + node.m_nSize;
      if (progress.m_pObserver) progress.m_pObserver->OnScanProgress(*state);
    }
  }
  int err = errno;
  // Buffered bytes go out now, so that a full disk is seen before the file is called complete.
  if (result != CopyResult::WriteFailed && std::fflush(item.m_hFile) != 0) {
    err = errno;
    result = CopyResult::WriteFailed;
  }
  const bool whole = result == CopyResult::Complete || result == CopyResult::CutOff;
  // Best effort: a time that cannot be set leaves the time of recovery, which is no failure of the item.
  if (whole)
    if (const std::optional<int64_t> t = OutputItemTime(node, item.m_hFile, item.m_nBytesWritten))
      platform::SetOpenFileTimes(item.m_hFile, *t, *t);
  const bool closed = std::fclose(item.m_hFile) == 0;
  item.m_hFile = nullptr;
  if (!closed && result != CopyResult::WriteFailed) {
    err = errno;
    result = CopyResult::WriteFailed;
  }
  if (result == CopyResult::Complete || result == CopyResult::CutOff) {
    WriteOutcome written{WriteStatus::Written, item.m_path, {}};
    written.m_bCutOff = result == CopyResult::CutOff || IsCutOffByMediumEnd(node, drive.SizeInBytes());
    written.m_nBytesWritten = item.m_nBytesWritten;
    return written;
  }

  // An incomplete file never keeps the name of a recovered one.
  const std::filesystem::path partial = KeepAsPartial(item.m_path, run);
  WriteOutcome outcome;
  outcome.m_path = partial;
  outcome.m_item = item.m_path;
  // What reached the disk, also of a piece the output took only in part.
  std::error_code sizeError;
  const uint64_t kept = partial.empty() ? 0 : std::filesystem::file_size(partial, sizeError);
  outcome.m_nBytesWritten = sizeError ? item.m_nBytesWritten : kept;
  switch (result) {
    case CopyResult::ReadFailed:
      outcome.m_nStatus = WriteStatus::Incomplete;
      outcome.m_strMessage = Quoted(item.m_path) + " could not be read completely from the source." + PartialFate(partial);
      break;
    case CopyResult::Interrupted:
      outcome.m_nStatus = WriteStatus::Interrupted;
      outcome.m_strMessage = Quoted(item.m_path) + " is incomplete: interrupted." + PartialFate(partial);
      break;
    default:
      err = err ? err : EIO;
      outcome.m_nStatus = WriteStatus::Failed;
      outcome.m_bOutputFull = IsOutputFull(err);
      outcome.m_strMessage = (outcome.m_bOutputFull ? "The output disk is full: " + Quoted(item.m_path) +
                                                          " could not be written (" + std::strerror(err) + ")."
                                                    : "Cannot write " + Quoted(item.m_path) + ": " +
                                                          std::strerror(err) + ".") +
                             PartialFate(partial);
      break;
  }
  return outcome;
}

WriteOutcome WriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                             const CopyProgress& progress, CRecoveryRunFiles* run) {
  WriteOutcome outcome = TryWriteResultItem(node, folder, drive, progress, run);
  if (outcome.m_nStatus == WriteStatus::Failed)
    throw CRecoveryAbort(outcome.m_strMessage, outcome.m_item, outcome.m_bOutputFull, outcome.m_path,
                         outcome.m_nBytesWritten);
  return outcome;
}

}  // namespace kovra
