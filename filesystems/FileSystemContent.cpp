#include "filesystems/FileSystemContent.h"

#include "filesystems/FileSystems.h"

namespace kovra {

int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out, ScanState* state,
                       const WrittenBytesTap& tap) {
  // A folder has no content of its own.
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  if (out == nullptr) return 0;
  const std::unique_ptr<IFileSystemReader> reader = CreateFileSystemReader(drive);
  if (!reader) return 0;
  // Whatever the entry says and whichever reader follows it, no file gets more bytes than the medium
  // holds: the bytes past that are refused, and the item reads as incomplete.
  const uint64_t mediumBytes = drive.SizeInBytes();
  uint64_t written = 0;
  const FsByteSink sink = [out, &tap, mediumBytes, &written](const uint8_t* data, size_t count) {
    const bool over = mediumBytes != 0 && count > mediumBytes - written;
    if (over) count = size_t(mediumBytes - written);
    if (count && std::fwrite(data, 1, count, out) != count) return false;
    written += count;
    if (count && tap) tap(data, count);
    return !over;
  };
  return reader->ReadContent(node, sink, state);
}

int FileSystemItemRuns(const ResultNode& node, NIMB_CDiskDrive& drive, std::vector<ByteRun>& runs) {
  runs.clear();
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  const std::unique_ptr<IFileSystemReader> reader = CreateFileSystemReader(drive);
  return reader ? reader->ContentRuns(node, runs) : 0;
}

}  // namespace kovra
