#pragma once
// The scan-info file (".kvi"): a finished scan's drive identity and result tree, saved so that the user
// can come back to the results without scanning again.
//
// Layout, little-endian, no padding (n and m count UTF-16 units):
//   0        8        "JPGVS3" and two zero bytes
//   8        4        recovery method (0 Deleted Recovery, otherwise Lost Recovery)
//   12       4        drive kind (0 logical volume, otherwise physical drive)
//   16       4        n = length of the device name
//   20       n + 2    the first n + 2 bytes of the device name in UTF-16, zero-padded (the whole name
//                     for the short names "0".."9" and "E:"; only its start for a path)
//   22 + n   8        size of the device in bytes
//   30 + n   1        file-system kind (0 unknown, 1 FAT16, 2 FAT32, 3 NTFS, 4 exFAT)
//   31 + n   4        logical volume: the volume serial
//   31 + n   4+2m+2   physical drive: m, then the serial number in UTF-16 and one zero unit
//   then              the node list of the result root (WriteNodeList); nothing when the root is empty
//   then              optional extension block, written only when the header cannot hold the whole device
//                     name: a 62-byte guard (a node image that is all zero except the 8 bytes "KVIEXT01" in
//                     the start-sector slot: no name, no sibling, no child, so a reader of the layout above
//                     stops before it, even when the root is empty), then records of u32 tag, u32 byte
//                     length and payload; tag 1 is the whole device name in UTF-16, tag 2 the byte range
//                     (u64 start, u64 length) of a volume read inside a larger medium (a partition of a
//                     disk image), tag 3 marks an interrupted scan (u64 first sector not examined, u64
//                     sectors in all, in the carving engine's 512-byte units; both 0 for a Deleted
//                     Recovery scan), tag 4 the format list a Lost Recovery scan was run with (UTF-8),
//                     tag 5 the details of nodes (session/ScanInfoDetails.h; written when any node has
//                     some, so the block is then written whatever the name's length).
//                     Readers skip tags they do not know.
//
// Node list of a node P: for each child C of P in sibling order, C's 62-byte image (ResultNode::StoreImage)
// followed by m_nNameLength UTF-16 units of its name; then, for each child that has children, the node
// list of that child. The root itself is not stored.
//
// Loading trusts nothing in the file: every count and length is checked against the bytes that remain, the
// nesting depth is bounded, the walk is iterative; a damaged file is refused as "Invalid scan info". That
// includes bytes after the node list that are not a whole extension block, and a device name longer than
// the header holds without the extension record that completes it (the file was cut short).
// Nothing here shows a message or touches a process-wide object: results carry the user's message, and the
// callers (cli/, ui/) install what was loaded.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BlockDevice.h"
#include "core/DiskDrive.h"
#include "core/NodeDetails.h"
#include "core/ResultNode.h"
#include "core/bytes/ByteView.h"
#include "session/ScanInfoIdentity.h"

namespace kovra {

// The deepest folder nesting a scan-info file may hold.
constexpr uint32_t kScanInfoMaxDepth = 4096;

// What the file records about the scanned drive.
struct ScanInfoHeader {
  uint32_t m_nRecoveryMethod = 0;   // 0 Deleted Recovery, otherwise Lost Recovery
  uint32_t m_nDriveKind = 0;        // 0 logical volume, otherwise physical drive
  std::u16string m_strDeviceName;   // the whole name (from the extension block when the header was too short)
  uint64_t m_nDeviceSize = 0;       // bytes
  uint8_t m_nFileSystem = 0;
  uint32_t m_nVolumeSerial = 0;      // logical volume only
  std::u16string m_strSerialNumber;  // physical drive only
  // A volume read inside a larger medium (a partition of a disk image): where it lies, in bytes.
  bool m_bHasVolumeRange = false;
  uint64_t m_nVolumeStartByte = 0;
  uint64_t m_nVolumeLengthBytes = 0;
  // The scan was interrupted; a Lost Recovery scan can go on at m_nNextSector.
  bool m_bInterrupted = false;
  uint64_t m_nNextSector = 0;
  uint64_t m_nTotalSectors = 0;
  std::string m_strFormats;  // the format list of a Lost Recovery scan, when recorded
};

enum class ScanInfoStatus {
  Ok,
  CannotOpenFile,        // the scan-info file cannot be opened or read
  Invalid,               // "Invalid scan info"
  PhysicalNotListed,     // "This is a scan info of Physical Drive. Please open it from Lost Recovery."
  WrongDrive,            // "Please connect the appropriate drive whose recovery scan info you want to open."
  SourceUnavailable,     // the scanned medium (or the one named instead) cannot be opened
  NoSerialNumber,        // "Failed to save the scan info because unable to determine the serial number of drive."
  CannotCreateFile,      // "Failed to save Partition scan information. Errorcode =%u"
  WriteFailed,           // the system's text for the failed write
};

enum class MessageIcon { None, Information, Warning, Error };

// The result of a save or load: on failure, the message the user is to be shown, and its icon.
struct ScanInfoOutcome {
  ScanInfoStatus m_nStatus = ScanInfoStatus::Ok;
  std::string m_strMessage;
  MessageIcon m_nIcon = MessageIcon::None;
  bool Ok() const { return m_nStatus == ScanInfoStatus::Ok; }
};

// The message texts.
extern const char* const kMsgInvalidScanInfo;
extern const char* const kMsgPhysicalFromDeleted;
extern const char* const kMsgConnectDrive;
extern const char* const kMsgNoSerialNumber;
extern const char* const kMsgSavedSuccessfully;

// A bounded reader over the bytes of a scan-info file: over bytes in memory, or over an open file that it
// reads a window at a time (so that loading never holds the whole file).
class CScanInfoReader {
 public:
  explicit CScanInfoReader(ByteView bytes) : m_bytes(bytes), m_nSize(bytes.size()) {}
  // Reads the `size` bytes of `file` from its current position; the file stays the caller's.
  CScanInfoReader(std::FILE* file, uint64_t size) : m_pFile(file), m_nSize(size) {}
  // The next `count` bytes, or null (nothing consumed) when fewer remain or they cannot be read. The
  // bytes stay valid until the next Take or Peek.
  const uint8_t* Take(uint64_t count);
  // The next `count` bytes without consuming them (as Take otherwise).
  const uint8_t* Peek(uint64_t count);
  uint64_t Remaining() const { return m_nSize - m_nPos; }
  uint64_t Position() const { return m_nPos; }
  // The file could not be read (an error, or fewer bytes than its size said).
  bool ReadFailed() const { return m_bReadFailed; }

 private:
  ByteView m_bytes;
  std::FILE* m_pFile = nullptr;
  std::vector<uint8_t> m_window;  // file bytes from m_nWindowStart on
  uint64_t m_nWindowStart = 0;
  uint64_t m_nWindowBytes = 0;
  uint64_t m_nSize = 0;
  uint64_t m_nPos = 0;
  bool m_bReadFailed = false;
};

// Appends the node list of `node` (see above). Iterative; the tree is only read. Save and load share one
// depth bound, kScanInfoMaxDepth: what lies deeper is written, in tree order and without children of its
// own, into the node list of its ancestor at the deepest level allowed, so that every saved file loads
// and no found item is left out. Returns the number of nodes so lifted.
// `drain`, when given, is handed `out` whenever it holds 1 MiB or more, to write it away and clear it.
using ScanInfoDrain = std::function<void(std::vector<uint8_t>&)>;
// `details`, when given, receives each written node that has details (core/NodeDetails.h) with its number
// in the list.
uint64_t WriteNodeList(const ResultNode& node, std::vector<uint8_t>& out, const ScanInfoDrain& drain = {},
                       std::vector<std::pair<uint32_t, const NodeDetails*>>* details = nullptr);
// Reads the node list of `node` and appends what it holds as `node`'s children. Every level holds at least
// one node. Returns false on a damaged list (short, or nested deeper than kScanInfoMaxDepth); what was read
// until then stays below `node` for the caller to release.
// `order`, when given, receives every node read, in list order.
bool ReadNodeList(ResultNode& node, CScanInfoReader& in, std::vector<ResultNode*>* order = nullptr);

// The whole file image for `header` and the tree below `root`; `lifted` (may be null) receives the number
// of nodes WriteNodeList lifted to the deepest level.
std::vector<uint8_t> BuildScanInfo(const ScanInfoHeader& header, const ResultNode& root, uint64_t* lifted = nullptr);
// The same bytes appended to `out`, drained as WriteNodeList does (what is left stays in `out`).
void BuildScanInfo(const ScanInfoHeader& header, const ResultNode& root, uint64_t* lifted, std::vector<uint8_t>& out,
                   const ScanInfoDrain& drain);
// Parses a whole file image into `header` and new children of `root` (which should have none). A root
// without children is a valid, empty result. On failure `root` is left without children.
ScanInfoOutcome ParseScanInfo(ByteView bytes, ScanInfoHeader& header, ResultNode& root);
// The same over a reader (of a file, read a window at a time).
ScanInfoOutcome ParseScanInfo(CScanInfoReader& in, ScanInfoHeader& header, ResultNode& root);

// A fresh root as a loaded scan has it: "Root", attributes 3, stored name length 8.
std::unique_ptr<ResultNode> CreateLoadedRoot();

// Where a volume read inside a larger medium lies, in bytes of that medium.
struct ScanInfoVolumeRange {
  uint64_t m_nStartByte = 0;
  uint64_t m_nLengthBytes = 0;
};

// How the scan ended and what it was run with, for files that record it.
struct ScanInfoRunState {
  bool m_bInterrupted = false;
  uint64_t m_nNextSector = 0;
  uint64_t m_nTotalSectors = 0;
  std::string m_strFormats;
};

// Saves the scan of `drive` (its recovery method, kind, name, file system, and the identity `identity`
// gives) with the tree below `root` to `path`, replacing an existing file. The path is used as given. A
// successful save of a tree deeper than kScanInfoMaxDepth carries a note in m_strMessage saying how
// many items were lifted to the deepest level.
// `volumeRange`: the part of the named medium that was scanned, when not the whole of it. The bytes go to
// a temporary file beside `path` that is renamed over it once complete, so an interrupted or failed save
// never leaves a partial file under the final name.
ScanInfoOutcome SaveScanInfo(const std::filesystem::path& path, NIMB_CDiskDrive& drive, const ResultNode& root,
                             IMediumIdentity& identity, const ScanInfoVolumeRange* volumeRange = nullptr,
                             const ScanInfoRunState* runState = nullptr);

// `path` with ".kvi" appended unless it already ends in ".kvi" (case-sensitive, as the save command does).
std::filesystem::path WithScanInfoExtension(const std::filesystem::path& path);

// Reads a scan-info file without touching any device (for showing a saved scan).
ScanInfoOutcome ReadScanInfoFile(const std::filesystem::path& path, ScanInfoHeader& header,
                                 std::unique_ptr<ResultNode>& root);

struct ScanInfoLoadOptions {
  IMediumIdentity* m_pIdentity = nullptr;  // required: the same kind of identity the save used
  BlockDeviceOpener m_fnOpener;            // opens the medium, read-only
  std::u16string m_strSource;              // open this medium instead of the recorded name (empty: recorded)
  bool m_bPhysicalDrivesListed = true;     // false where only volumes can be chosen (Deleted Recovery)
  // Makes the opened medium read the recorded volume range (a partition inside it); returns 0 with the
  // reason in the string when it cannot. Needed only for files that record a range.
  std::function<int(NIMB_CDiskDrive&, const ScanInfoVolumeRange&, std::string&)> m_fnApplyVolumeRange;
  // Prepares the opened drive of a Deleted Recovery scan (volume layout detection); may be empty.
  std::function<void(NIMB_CDiskDrive&)> m_fnPrepareVolume;
};

// Opens the medium `header` names (or options.m_strSource) and checks that it is the scanned one. On
// success `drive` holds the opened drive with the recorded recovery method, kind, file system and serial.
ScanInfoOutcome OpenScanInfoSource(const ScanInfoHeader& header, const ScanInfoLoadOptions& options,
                                   std::unique_ptr<NIMB_CDiskDrive>& drive);

struct LoadedScan {
  ScanInfoHeader m_header;
  std::unique_ptr<ResultNode> m_pRoot;
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
};

// Reads the file, checks that the scanned medium is attached, and hands back the tree and the opened
// drive. Nothing is handed back on failure.
ScanInfoOutcome LoadScanInfo(const std::filesystem::path& path, const ScanInfoLoadOptions& options, LoadedScan& out);

}  // namespace kovra
