#pragma once
// Reports of a scan for case files: DFXML (one fileobject per found file with its byte runs on the medium,
// state, times and, when it was recovered, its MD5 and SHA-256 and whether it was written whole or kept as
// NAME.partial), CSV with the same columns, and a plain
// text summary per format. Hashes are taken from the bytes as they are written (CWriteHasher fed through
// CopyProgress::m_fnWritten), never by reading the output back.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"

namespace kovra {

struct FileHashes {
  std::string m_strMd5;     // lower-case hex
  std::string m_strSha256;  // lower-case hex
};

// MD5 and SHA-256 of a stream of bytes. Not copyable; one per recovery run, reset by Finish.
class CWriteHasher {
 public:
  CWriteHasher();
  ~CWriteHasher();
  CWriteHasher(const CWriteHasher&) = delete;
  CWriteHasher& operator=(const CWriteHasher&) = delete;

  void Update(const uint8_t* data, size_t count);
  // The digests of everything since the last Finish; starts again.
  FileHashes Finish();

 private:
  struct Contexts;
  Contexts* m_pContexts;
};

// What one recovery run did with an item.
struct RecoveredItem {
  bool m_bComplete = false;  // every byte was read from the source and written
  uint64_t m_nBytesWritten = 0;
  std::string m_strOutputName;  // the name it was written under ("NAME.partial" when not complete)
  FileHashes m_hashes;
};
using RecoveryRecord = std::unordered_map<const ResultNode*, RecoveredItem>;

enum class ReportFormat { Dfxml, Csv, Text };

// By the name's extension: ".xml" or ".dfxml" DFXML, ".csv" CSV, anything else the text summary.
ReportFormat ReportFormatOf(const std::string& path);

struct ReportContext {
  std::string m_strSource;       // the medium as the user named it (UTF-8)
  std::string m_strMethod;       // "Lost Recovery" or "Deleted Recovery"
  std::string m_strCommandLine;  // how the report was asked for
  std::string m_strVersion;      // the program's version
  uint64_t m_nCarvedBase = 0;    // bytes to add to carved positions to place them on the opened medium
};

// Writes the report of every file below `root` to `path`: through a temporary file renamed over `path`,
// so that an interrupted write leaves no half report. File-system entries get their runs from `drive`
// (may be null: then only carved files have runs). Returns false with the reason in `error`.
bool WriteScanReport(const std::string& path, ReportFormat format, const ResultNode& root, NIMB_CDiskDrive* drive,
                     const RecoveryRecord& recovered, const ReportContext& context, std::string& error);

}  // namespace kovra
