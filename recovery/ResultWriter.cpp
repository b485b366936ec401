#include "recovery/ResultWriter.h"

#include "scanners/FormatCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/BaseScanner.h"
#include "core/NodeDetails.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FileSystemContent.h"
#include "platform/FileTimes.h"
#include "recovery/CaptureTime.h"
#include "scanners/FormatCatalogue.h"

namespace kovra {
namespace {

constexpr uint64_t kPieceBytes = 2 * 1024 * 1024;

bool IsSkipError(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::filename_too_long;
}

std::string Quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// Errors that mean the output file system has no room left for the file.
bool IsOutputFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

}  // namespace

std::string SafeOutputName(std::u16string_view name) {
  std::u16string cleaned(name);
  for (char16_t& u : cleaned)
    if (u == u'/' || u == u'\0') u = u'_';
  if (cleaned.empty() || cleaned == u".") cleaned = u"_";
  else if (cleaned == u"..") cleaned = u"__";
  std::string text = Utf16ToUtf8(cleaned);
  if (text.size() <= kMaxOutputNameBytes) return text;

  // Too long for a file name: shorten the stem and keep a short extension.
  std::string extension;
  const size_t dot = text.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && text.size() - dot <= 32) extension = text.substr(dot);
  size_t keep = kMaxOutputNameBytes - extension.size();
  while (keep > 0 && (uint8_t(text[keep]) & 0xC0) == 0x80) --keep;  // cut on a character boundary
  return text.substr(0, keep) + extension;
}

uint64_t CRecoveryRunFiles::Key(const std::filesystem::path& path) {
  std::string folded = path.lexically_normal().string();
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return std::hash<std::string>{}(folded);
}

bool CRecoveryRunFiles::Contains(const std::filesystem::path& path) const { return m_keys.count(Key(path)) != 0; }

void CRecoveryRunFiles::Add(const std::filesystem::path& path) { m_keys.insert(Key(path)); }

int CreateOutputItem(const ResultNode& node, const std::filesystem::path& folder, COutputItem& item,
                     CRecoveryRunFiles* run, const std::filesystem::path& source) {
  namespace fs = std::filesystem;
  item = COutputItem{};
  std::string name = SafeOutputName(node.Name());
  while (true) {
    if (name.size() > kMaxOutputNameBytes) {
      item.m_strSkipReason = "no free name is left for " + Quoted(SafeOutputName(node.Name())) + " in " +
                             Quoted(folder) + ".";
      return 0;
    }
    const fs::path target = folder / name;
    std::error_code err;
    bool created = false;
    if (node.IsFolder()) {
      created = fs::create_directory(target, err);
      // Not created and no error: a folder (or a link to one) holds the name already.
      if (!created && !err) err = std::make_error_code(std::errc::file_exists);
    } else {
      // A file replaces a plain file of the same name left by an earlier run; one this run wrote, the
      // source image itself, or anything else there (a folder, a link, a device), stays untouched and the new file takes a
      // prefixed name. Creation is exclusive, so it never follows a link out of the destination.
      const fs::file_status status = fs::symlink_status(target, err);
      std::error_code sameError;
      if (status.type() == fs::file_type::regular && !(run && run->Contains(target)) &&
          !(!source.empty() && fs::equivalent(target, source, sameError))) {
        if (!fs::remove(target, err) && err)
          throw CRecoveryAbort("Cannot replace " + Quoted(target) + ": " + err.message() + ".");
      } else if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none) {
        name = kExistingItemPrefix + name;
        continue;
      }
      errno = 0;
      item.m_hFile = std::fopen(target.c_str(), "wbx");
      created = item.m_hFile != nullptr;
      err = std::error_code(created ? 0 : errno ? errno : EIO, std::generic_category());
    }
    if (created) {
      item.m_path = target;
      if (run && !node.IsFolder()) run->Add(target);
      return 1;
    }
    if (err == std::errc::file_exists || err == std::errc::is_a_directory) {
      name = kExistingItemPrefix + name;
      continue;
    }
    const std::string what = (node.IsFolder() ? "the folder " : "") + Quoted(target) + ": " + err.message() + ".";
    if (IsSkipError(err)) {
      item.m_strSkipReason = "cannot create " + what;
      return 0;
    }
    throw CRecoveryAbort("Cannot create " + what, target, IsOutputFull(err.value()));
  }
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
  uint64_t position = node.m_nStart * kSectorBytes + node.m_nDataOffset;
  uint64_t remaining = node.m_nSize;
  const uint64_t headroom = UINT64_MAX - 4 * sector;
  if (position > headroom || remaining > headroom - position) return finish(CopyResult::ReadFailed);
  // A find that claims to run past the medium's end (recorded so before sizes were cut to the medium):
  // what the medium holds of it.
  const uint64_t mediumBytes = drive.SizeInBytes();
  const bool cutOff = mediumBytes > 0 && position < mediumBytes && remaining > mediumBytes - position;
  if (cutOff) remaining = mediumBytes - position;

  // The largest piece with its sector rounding. The buffer is kept for the thread's next item and left
  // uninitialised: only bytes the medium delivered are written out.
  const size_t capacity = size_t(std::min(kPieceBytes, remaining) + 2 * sector);
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t bufferSize = 0;
  if (remaining && bufferSize < capacity) {
    buffer.reset();
    bufferSize = 0;
    buffer.reset(new uint8_t[capacity]);
    bufferSize = capacity;
  }
  while (remaining > 0) {
    if (progress.m_pState && progress.m_pState->CheckCancel()) return finish(CopyResult::Interrupted);
    const uint64_t want = std::min(kPieceBytes, remaining);
    // Whole device sectors around the wanted range, as raw devices require.
    const uint64_t first = position - position % sector;
    const uint64_t last = (position + want + sector - 1) / sector * sector;
    const int64_t got = drive.ReadBytesAt(buffer.get(), size_t(last - first), first);
    if (got < 0) return finish(CopyResult::ReadFailed);
    const uint64_t skip = position - first;
    const uint64_t avail = uint64_t(got) > skip ? std::min(want, uint64_t(got) - skip) : 0;
    if (avail && std::fwrite(buffer.get() + skip, 1, size_t(avail), file) != avail)
      return finish(CopyResult::WriteFailed);
    if (avail && progress.m_fnWritten) progress.m_fnWritten(buffer.get() + skip, size_t(avail));
    written += avail;
    if (progress.m_pState) progress.m_pState->m_nProgressDone += avail;
    if (progress.m_pObserver && progress.m_pState) progress.m_pObserver->OnScanProgress(*progress.m_pState);
    if (avail < want) return finish(CopyResult::ReadFailed);  // the medium ends before the item does
    position += want;
    remaining -= want;
  }
  return finish(cutOff ? CopyResult::CutOff : CopyResult::Complete);
}

std::optional<int64_t> OutputItemTime(const ResultNode& node, const std::filesystem::path& written) {
  if (const NodeDetails* details = FindNodeDetails(node)) {
    const NodeTimes& times = details->m_times;
    if (const uint64_t t = times.m_nModified ? times.m_nModified : times.m_nCreated)
      if (const std::optional<int64_t> seconds = FileSystemTime(t, times.m_bLocal)) return seconds;
  }
  if (node.m_nModifiedDate) return DosDateTime(node.m_nModifiedDate);
  if (node.m_nCreatedDate) return DosDateTime(node.m_nCreatedDate);
  if (node.m_nOrigin != 0 && !node.IsFolder()) {
    const std::u16string_view name = node.Name();
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return std::nullopt;
    return CaptureTimeOfFile(CaptureTimeOfExtension(Utf16ToUtf8(name.substr(dot + 1))), written.c_str());
  }
  return std::nullopt;
}

WriteOutcome WriteResultItem(const ResultNode& node, const std::filesystem::path& folder, NIMB_CDiskDrive& drive,
                             const CopyProgress& progress, CRecoveryRunFiles* run) {
  COutputItem item;
  if (!CreateOutputItem(node, folder, item, run, Utf16ToUtf8(drive.m_strDeviceName)))
    return {WriteStatus::Skipped, {}, item.m_strSkipReason};
  if (!item.m_hFile) return {WriteStatus::Written, item.m_path, {}};

  CopyResult result;
  errno = 0;
  if (node.m_nOrigin != 0) {
    result = CopyCarvedItem(node, drive, item.m_hFile, progress, &item.m_nBytesWritten);
  } else {
    ScanState* state = progress.m_pState;
    const uint64_t doneBefore = state ? state->m_nProgressDone.load() : 0;
    const int ok = ReadFileSystemItem(node, drive, item.m_hFile, state, progress.m_fnWritten);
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
  const bool closed = std::fclose(item.m_hFile) == 0;
  item.m_hFile = nullptr;
  if (!closed && result != CopyResult::WriteFailed) {
    err = errno;
    result = CopyResult::WriteFailed;
  }
  if (result == CopyResult::WriteFailed) {
    // A cut-off file must not pass for a recovered one: it goes, and the message says so.
    std::error_code removeError;
    const bool removed = std::filesystem::remove(item.m_path, removeError);
    err = err ? err : EIO;
    const std::string fate = removed ? " The incomplete file was removed." : " The file is incomplete.";
    if (IsOutputFull(err))
      throw CRecoveryAbort("The output disk is full: " + Quoted(item.m_path) + " could not be written (" +
                               std::strerror(err) + ")." + fate,
                           item.m_path, true);
    throw CRecoveryAbort("Cannot write " + Quoted(item.m_path) + ": " + std::strerror(err) + "." + fate, item.m_path,
                         false);
  }

  // Best effort: a time that cannot be set leaves the time of recovery, which is no failure of the item.
  if (const std::optional<int64_t> t = OutputItemTime(node, item.m_path))
    platform::SetFileTimes(item.m_path.string(), *t, *t);
  switch (result) {
    case CopyResult::ReadFailed:
      return {WriteStatus::Incomplete, item.m_path,
              Quoted(item.m_path) + " could not be read completely from the source."};
    case CopyResult::Interrupted:
      return {WriteStatus::Interrupted, item.m_path, Quoted(item.m_path) + " is incomplete: interrupted."};
    default: {
      WriteOutcome written{WriteStatus::Written, item.m_path, {}};
      written.m_bCutOff = result == CopyResult::CutOff || IsCutOffByMediumEnd(node, drive.SizeInBytes());
      return written;
    }
  }
}

}  // namespace kovra
