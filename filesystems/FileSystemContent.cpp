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
  const FsByteSink sink = [out, &tap](const uint8_t* data, size_t count) {
    if (std::fwrite(data, 1, count, out) != count) return false;
    if (tap) tap(data, count);
    return true;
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
