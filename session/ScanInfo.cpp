/*
 * Saves a scan's result tree to a file and later restores it together with the opened medium.
 * Saving goes from SaveScanInfo through BuildScanInfo to WriteNodeList, which hands the bytes on
 * in portions; loading goes from LoadScanInfo through ReadScanInfoFile and ParseScanInfo to
 * ReadNodeList, and then OpenScanInfoSource opens and checks the medium. The file holds a header,
 * the node list and, if needed, a guard followed by tagged records. Nodes are stored without
 * parent references and details refer to them by position, so writer and reader must walk the tree
 * in the same order.
 */
#include "session/ScanInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "session/ScanInfoDetails.h"

namespace kovra {

const char* const kMsgInvalidScanInfo = "Invalid scan info";
const char* const kMsgPhysicalFromDeleted = "This is a scan info of Physical Drive. Please open it from Lost Recovery.";
const char* const kMsgConnectDrive = "Please connect the appropriate drive whose recovery scan info you want to open.";
const char* const kMsgNoSerialNumber =
    "Failed to save the scan info because unable to determine the serial number of drive.";
const char* const kMsgSavedSuccessfully = "Scan info saved successfully.";

namespace {

constexpr uint8_t kSignature[8] = {'J', 'P', 'G', 'V', 'S', '3', 0, 0};
constexpr uint8_t kExtensionMagic[8] = {'K', 'V', 'I', 'E', 'X', 'T', '0', '1'};
// The guard has the size of a node image, so the reader can look at the next image-sized block and
// tell a node from the end of the list.
constexpr size_t kGuardMagicOffset = 8;  // the start-sector slot of a node image
constexpr uint32_t kTagDeviceName = 1;
constexpr uint32_t kTagVolumeRange = 2;
constexpr uint32_t kTagInterrupted = 3;
constexpr uint32_t kTagFormats = 4;

ScanInfoOutcome Fail(ScanInfoStatus status, std::string message, MessageIcon icon) {
  return {status, std::move(message), icon};
}
ScanInfoOutcome Invalid() { return Fail(ScanInfoStatus::Invalid, kMsgInvalidScanInfo, MessageIcon::Error); }

void PutUnits(std::vector<uint8_t>& out, std::u16string_view units) {
  for (char16_t u : units) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  }
}

// The header's device-name field: the first n + 2 bytes of the name in UTF-16, zero-padded.
std::vector<uint8_t> HeaderNameBytes(const std::u16string& name) {
  std::vector<uint8_t> bytes;
  PutUnits(bytes, name);
  // The field has n + 2 bytes, not 2n + 2. "/dev/sda" has 8 units, so the field keeps 10 bytes,
  // which is the 5 units "/dev/"; a name of at most two units fits whole.
  bytes.resize(name.size() + 2, 0);
  return bytes;
}

std::array<uint8_t, kResultNodeImageSize> GuardImage() {
  std::array<uint8_t, kResultNodeImageSize> guard{};
  std::memcpy(guard.data() + kGuardMagicOffset, kExtensionMagic, sizeof kExtensionMagic);
  return guard;
}

// Compares the whole image, zeros included, so a node that merely has the same eight bytes in that
// slot is not taken for the guard.
bool IsGuard(const uint8_t* image) {
  const auto guard = GuardImage();
  return std::memcmp(image, guard.data(), guard.size()) == 0;
}

std::u16string UnitsUpToZero(const uint8_t* p, size_t units) {
  std::u16string text;
  for (size_t i = 0; i < units; ++i) {
    const char16_t u = char16_t(LoadLE16(p + 2 * i));
    if (u == 0) break;
    text.push_back(u);
  }
  return text;
}

std::string ErrnoText(int err) { return std::string(std::strerror(err)) + "."; }

}  // namespace

// Returns `count` bytes at the current position without consuming them, or null. For a file the
// pointer leads into the window, and a later call that refills the window makes it invalid. A
// request beyond Remaining() is refused before anything is allocated, so a damaged length field
// cannot demand more memory than the input could fill.
const uint8_t* CScanInfoReader::Peek(uint64_t count) {
  if (count > Remaining()) return nullptr;
  if (!m_pFile) return m_bytes.data() + m_nPos;
  // Bytes already in the window but not consumed. If a window of 1048576 bytes starts at 0 and the
  // position is 1048500, 76 are left; a request for 100 moves those 76 to the front and reads on
  // behind them.
  const uint64_t have = m_nWindowStart + m_nWindowBytes - m_nPos;
  if (count > have) {
    if (m_bReadFailed) return nullptr;
    // Keep the bytes not consumed yet, then read on: a window of 1 MiB, or what one request needs.
    constexpr uint64_t kWindowBytes = 1 << 20;
    const uint64_t want = std::min(std::max(count, kWindowBytes), Remaining());
    // The old and new places may overlap, hence memmove.
    if (have > 0) std::memmove(m_window.data(), m_window.data() + (m_nPos - m_nWindowStart), size_t(have));
    if (m_window.size() < want) m_window.resize(size_t(want));
    m_nWindowStart = m_nPos;
    m_nWindowBytes = have;
    while (m_nWindowBytes < want) {
      const size_t got = std::fread(m_window.data() + m_nWindowBytes, 1, size_t(want - m_nWindowBytes), m_pFile);
      if (got == 0) break;
      m_nWindowBytes += got;
    }
    if (m_nWindowBytes < count) {
      // The file delivered less than its size promised. The flag sets this apart from a request
      // past the end, which returns null without it, and stops later refills at once.
      m_bReadFailed = true;
      return nullptr;
    }
  }
  return m_window.data() + (m_nPos - m_nWindowStart);
}

// The position moves only on success, so a failed call consumes nothing.
const uint8_t* CScanInfoReader::Take(uint64_t count) {
  const uint8_t* p = Peek(count);
  if (p) m_nPos += count;
  return p;
}

// Writes everything below `node`, but not `node` itself, and returns how many nodes had to move up
// to the deepest level. Each node gets a number in write order, starting at 0, and its details are
// noted under that number. If A and B are the children, A1 is in A, X in A1 and B1 in B, the order
// is A, B, A1, X, B1.
uint64_t WriteNodeList(const ResultNode& node, std::vector<uint8_t>& out, const ScanInfoDrain& drain,
                       NumberedDetails* details) {
  constexpr size_t kDrainBytes = 1 << 20;
  uint32_t number = 0;
  auto put = [&out, &drain, &number, details](const ResultNode& n, bool nextSibling, bool firstChild) {
    if (details) {
      if (const NodeDetails* d = FindNodeDetails(n)) details->push_back({number, d});
    }
    ++number;
    auto image = n.StoreImage();
    // The link flags are set here and not taken from the node, because a node moved up has other
    // neighbours in the file than in memory.
    StoreLE32(image.data() + 28, nextSibling ? 1 : 0);
    StoreLE32(image.data() + 32, firstChild ? 1 : 0);
    out.insert(out.end(), image.begin(), image.end());
    // The name as stored: m_nNameLength units, cut or zero-padded.
    const std::u16string_view name = n.Name();
    for (size_t i = 0; i < n.m_nNameLength; ++i) {
      const char16_t u = i < name.size() ? name[i] : u'\0';
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    }
    // `drain` is expected to empty the buffer; otherwise it would be called again after every
    // further node. Without a drain the whole list stays in `out`.
    if (drain && out.size() >= kDrainBytes) drain(out);
  };
  uint64_t lifted = 0;
  // The order of the recursive definition: a node's children, then each child's own list in turn. Each
  // entry is a parent and the depth of its children (the root's are 1).
  std::vector<std::pair<const ResultNode*, uint32_t>> pending{{&node, 1}};
  std::vector<const ResultNode*> withChildren;
  std::vector<const ResultNode*> below;
  while (!pending.empty()) {
    const auto [parent, depth] = pending.back();
    pending.pop_back();
    // Stops exactly at the greatest depth that ReadNodeList accepts, so a deep tree still gives a
    // file that can be loaded.
    if (depth >= kScanInfoMaxDepth) {
      // The deepest level a file may hold: everything further down is written here, in tree order,
      // without children of its own.
      below.clear();
      std::vector<const ResultNode*> walk;
      for (const ResultNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) walk.push_back(c);
      std::reverse(walk.begin(), walk.end());
      while (!walk.empty()) {
        const ResultNode* n = walk.back();
        walk.pop_back();
        below.push_back(n);
        const size_t at = walk.size();
        for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) walk.push_back(c);
        // Only the children just added are reversed, so the first of them is popped next and a
        // folder's content comes directly after the folder.
        std::reverse(walk.begin() + std::ptrdiff_t(at), walk.end());
      }
      for (size_t i = 0; i < below.size(); ++i) {
        // All nodes collected here become one sibling list: each but the last announces a next
        // sibling, and none announces children.
        put(*below[i], i + 1 < below.size(), false);
        if (below[i]->m_pParent != parent) ++lifted;
      }
      continue;
    }
    withChildren.clear();
    for (const ResultNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) {
      put(*c, c->m_pNextSibling != nullptr, c->m_pFirstChild != nullptr);
      if (c->m_pFirstChild) withChildren.push_back(c);
    }
    // Pushed in reverse so that the first child's list is popped, and written, next. ReadNodeList
    // pushes in the same way.
    for (auto it = withChildren.rbegin(); it != withChildren.rend(); ++it) pending.push_back({*it, depth + 1});
  }
  return lifted;
}

// Rebuilds the tree from the two link flags of each image, with a stack instead of recursion. On
// failure the nodes made so far stay attached to `node`, and the caller has to free them. `order`
// receives the nodes by position, which is the number WriteNodeList gave them.
bool ReadNodeList(ResultNode& node, CScanInfoReader& in, std::vector<ResultNode*>* order) {
  struct Level {
    ResultNode* m_pNode;
    uint32_t m_nDepth;  // depth of the children about to be read (the root's are 1)
  };
  std::vector<Level> pending{{&node, 1}};
  std::vector<ResultNode*> withChildren;
  while (!pending.empty()) {
    const Level level = pending.back();
    pending.pop_back();
    // Limits the depth of a damaged or foreign file; the number of nodes is bounded by the input,
    // since each one consumes at least an image.
    if (level.m_nDepth > kScanInfoMaxDepth) return false;
    withChildren.clear();
    bool more = true;
    while (more) {
      // A list holds at least one node, because it is read only when a parent announced a child;
      // the caller must rule out an empty root beforehand.
      const uint8_t* image = in.Take(kResultNodeImageSize);
      if (!image) return false;
      ResultNode* child = NewChild(level.m_pNode);
      if (order) order->push_back(child);
      const ResultNode::StoredLinks links = child->LoadImage(image);
      // Marks are not carried over from the file: a loaded tree starts with nothing marked.
      child->m_nMarkState = 0;
      const uint8_t* name = in.Take(uint64_t(child->m_nNameLength) * 2);
      if (!name) return false;
      // The stored units up to the first zero unit (at most 255 of them).
      char16_t text[256];
      size_t units = 0;
      while (units < child->m_nNameLength && (text[units] = char16_t(LoadLE16(name + 2 * units))) != 0) ++units;
      child->SetName(std::u16string_view(text, units));
      if (links.m_bFirstChild) withChildren.push_back(child);
      more = links.m_bNextSibling;
    }
    for (auto it = withChildren.rbegin(); it != withChildren.rend(); ++it)
      pending.push_back({*it, level.m_nDepth + 1});
  }
  return true;
}

std::vector<uint8_t> BuildScanInfo(const ScanInfoHeader& header, const ResultNode& root, uint64_t* lifted) {
  std::vector<uint8_t> out;
  BuildScanInfo(header, root, lifted, out, {});
  return out;
}

void BuildScanInfo(const ScanInfoHeader& header, const ResultNode& root, uint64_t* lifted, std::vector<uint8_t>& out,
                   const ScanInfoDrain& drain) {
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  PutLE32(out, header.m_nRecoveryMethod);
  PutLE32(out, header.m_nDriveKind);
  // The length is stored in UTF-16 units although the field after it has n + 2 bytes; the reader
  // uses this count to notice a name that was cut.
  PutLE32(out, uint32_t(header.m_strDeviceName.size()));
  const std::vector<uint8_t> nameBytes = HeaderNameBytes(header.m_strDeviceName);
  out.insert(out.end(), nameBytes.begin(), nameBytes.end());
  PutLE64(out, header.m_nDeviceSize);
  out.push_back(header.m_nFileSystem);
  if (header.m_nDriveKind == 0) {
    PutLE32(out, header.m_nVolumeSerial);
  } else {
    PutLE32(out, uint32_t(header.m_strSerialNumber.size()));
    PutUnits(out, header.m_strSerialNumber);
    // A closing zero unit follows the serial number but is not counted, which is why the reader
    // takes m * 2 + 2 bytes.
    PutUnits(out, std::u16string(1, u'\0'));
  }
  NumberedDetails details;
  // A root without children writes no node at all; the reader recognises this by the end of the
  // file or the guard coming directly after the header.
  const uint64_t deeper = root.m_pFirstChild ? WriteNodeList(root, out, drain, &details) : 0;
  if (lifted) *lifted = deeper;
  // Names longer than two units do not fit the header's n + 2 bytes: carry the whole name behind the list.
  const bool longName = header.m_strDeviceName.size() > 2;
  // The guard is written only when at least one record follows. A new kind of record needs its
  // condition added here as well, or its bytes would be read as damage.
  if (longName || header.m_bHasVolumeRange || header.m_bInterrupted || !header.m_strFormats.empty() ||
      !details.empty()) {
    const auto guard = GuardImage();
    out.insert(out.end(), guard.begin(), guard.end());
  }
  if (longName) {
    PutLE32(out, kTagDeviceName);
    PutLE32(out, uint32_t(header.m_strDeviceName.size() * 2));
    PutUnits(out, header.m_strDeviceName);
  }
  if (header.m_bHasVolumeRange) {
    PutLE32(out, kTagVolumeRange);
    PutLE32(out, 16);
    PutLE64(out, header.m_nVolumeStartByte);
    PutLE64(out, header.m_nVolumeLengthBytes);
  }
  if (header.m_bInterrupted) {
    PutLE32(out, kTagInterrupted);
    PutLE32(out, 16);
    PutLE64(out, header.m_nNextSector);
    PutLE64(out, header.m_nTotalSectors);
  }
  if (!header.m_strFormats.empty()) {
    PutLE32(out, kTagFormats);
    PutLE32(out, uint32_t(header.m_strFormats.size()));
    out.insert(out.end(), header.m_strFormats.begin(), header.m_strFormats.end());
  }
  AppendDetailsRecords(details, out);
}

ScanInfoOutcome ParseScanInfo(ByteView bytes, ScanInfoHeader& header, ResultNode& root) {
  CScanInfoReader in(bytes);
  return ParseScanInfo(in, header, root);
}

// Reads the parts in the order BuildScanInfo writes them. `header` is assigned only at the end,
// and a failure after the node list has begun frees the children of `root`, so the caller never
// sees half a tree.
ScanInfoOutcome ParseScanInfo(CScanInfoReader& in, ScanInfoHeader& header, ResultNode& root) {
  ScanInfoHeader h;
  const uint8_t* sig = in.Take(8);
  if (!sig || std::memcmp(sig, kSignature, sizeof kSignature) != 0) return Invalid();
  const uint8_t* fixed = in.Take(12);
  if (!fixed) return Invalid();
  h.m_nRecoveryMethod = LoadLE32(fixed);
  h.m_nDriveKind = LoadLE32(fixed + 4);
  const uint32_t n = LoadLE32(fixed + 8);
  // Widened to 64 bits so that a length near the 32-bit limit does not wrap to a small request.
  const uint8_t* nameField = in.Take(uint64_t(n) + 2);
  if (!nameField) return Invalid();
  // Copied because nameField may point into the reader's window, which later reads overwrite.
  const std::vector<uint8_t> nameBytes(nameField, nameField + uint64_t(n) + 2);  // for the extension block
  // Takes no more units than the field holds completely: for n = 8 that is min(8, 10 / 2) = 5, for
  // n = 1 it is min(1, 3 / 2) = 1.
  h.m_strDeviceName = UnitsUpToZero(nameBytes.data(), std::min<size_t>(n, (size_t(n) + 2) / 2));
  const uint8_t* sizeAndFs = in.Take(9);
  if (!sizeAndFs) return Invalid();
  h.m_nDeviceSize = LoadLE64(sizeAndFs);
  h.m_nFileSystem = sizeAndFs[8];
  if (h.m_nDriveKind == 0) {
    const uint8_t* serial = in.Take(4);
    if (!serial) return Invalid();
    h.m_nVolumeSerial = LoadLE32(serial);
  } else {
    const uint8_t* count = in.Take(4);
    if (!count) return Invalid();
    const uint32_t m = LoadLE32(count);
    const uint8_t* serial = in.Take(uint64_t(m) * 2 + 2);
    if (!serial) return Invalid();
    for (uint32_t i = 0; i < m; ++i) h.m_strSerialNumber.push_back(char16_t(LoadLE16(serial + 2 * i)));
  }

  // The node list; a file that ends here, or goes on with the extension guard, holds an empty result.
  const uint8_t* next = in.Remaining() >= kResultNodeImageSize ? in.Peek(kResultNodeImageSize) : nullptr;
  // With fewer bytes left than one image, yet not none, the list is treated as present and fails
  // on its first node.
  const bool emptyRoot = in.Remaining() == 0 || (next && IsGuard(next));
  std::vector<ResultNode*> nodes;  // in list order, for the details record
  if (!emptyRoot && !ReadNodeList(root, in, &nodes)) {
    FreeChildren(&root);
    return Invalid();
  }

  // The extension block, if any; anything else after the list is damage.
  if (in.Remaining() > 0) {
    const uint8_t* guard = in.Take(kResultNodeImageSize);
    bool ok = guard && IsGuard(guard);
    while (ok && in.Remaining() > 0) {
      const uint8_t* record = in.Take(8);
      if (!record) {
        ok = false;
        break;
      }
      const uint32_t tag = LoadLE32(record);
      const uint32_t length = LoadLE32(record + 4);
      const uint8_t* payload = in.Take(length);
      if (!payload) {
        ok = false;
        break;
      }
      if (tag == kTagDeviceName) {
        // The whole name must agree with what the header holds of it.
        std::u16string full;
        for (uint32_t i = 0; i + 1 < length; i += 2) full.push_back(char16_t(LoadLE16(payload + i)));
        // The record must have exactly the announced length and reproduce the header's field byte
        // for byte; otherwise the two parts do not belong together.
        ok = length % 2 == 0 && full.size() == n && HeaderNameBytes(full) == nameBytes;
        if (ok) h.m_strDeviceName = full;
      } else if (tag == kTagVolumeRange) {
        ok = length == 16;
        if (ok) {
          h.m_bHasVolumeRange = true;
          h.m_nVolumeStartByte = LoadLE64(payload);
          h.m_nVolumeLengthBytes = LoadLE64(payload + 8);
        }
      } else if (tag == kTagInterrupted) {
        ok = length == 16;
        if (ok) {
          h.m_bInterrupted = true;
          h.m_nNextSector = LoadLE64(payload);
          h.m_nTotalSectors = LoadLE64(payload + 8);
          // A scan can have stopped at the end at the latest, so a next sector beyond the total
          // marks the file as damaged.
          ok = h.m_nNextSector <= h.m_nTotalSectors;
        }
      } else if (tag == kTagFormats) {
        h.m_strFormats.assign(reinterpret_cast<const char*>(payload), length);
      } else if (tag == kScanInfoTagDetails) {
        // Needs the complete list of nodes, which is why the records are read after the tree. A
        // record with an unknown tag matches no branch and is skipped by its length.
        ok = ApplyDetailsRecord(ByteView(payload, length), nodes);
      }
    }
    if (!ok) {
      FreeChildren(&root);
      return Invalid();
    }
  }
  // Our writer always follows a name that the header cannot hold with the whole name; without it the
  // file was cut short.
  if (h.m_strDeviceName.size() < n) {
    FreeChildren(&root);
    return Invalid();
  }
  header = std::move(h);
  return {};
}

// The root is not part of the file, so the state it needs as a present folder is set here before
// the nodes are attached. The caller owns it.
std::unique_ptr<ResultNode> CreateLoadedRoot() {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  root->m_nAttributes = kAttrPresent | kAttrFolder;
  root->m_nNameLength = 8;
  return root;
}

std::filesystem::path WithScanInfoExtension(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // The comparison is case-sensitive: "scan" becomes "scan.kvi", and "scan.KVI" becomes
  // "scan.KVI.kvi".
  if (text.size() >= 4 && text.compare(text.size() - 4, 4, ".kvi") == 0) return path;
  return std::filesystem::path(text + ".kvi");
}

// Collects the header, settles the medium's identity, writes a temporary file and renames it.
// Without `volumeRange` or `runState` the matching records are left out of the file. Success may
// still carry a message, when nodes had to be moved up.
ScanInfoOutcome SaveScanInfo(const std::filesystem::path& path, NIMB_CDiskDrive& drive, const ResultNode& root,
                             IMediumIdentity& identity, const ScanInfoVolumeRange* volumeRange,
                             const ScanInfoRunState* runState) {
  ScanInfoHeader header;
  if (runState) {
    header.m_bInterrupted = runState->m_bInterrupted;
    header.m_nNextSector = runState->m_nNextSector;
    header.m_nTotalSectors = runState->m_nTotalSectors;
    header.m_strFormats = runState->m_strFormats;
  }
  if (volumeRange) {
    header.m_bHasVolumeRange = true;
    header.m_nVolumeStartByte = volumeRange->m_nStartByte;
    header.m_nVolumeLengthBytes = volumeRange->m_nLengthBytes;
  }
  header.m_nRecoveryMethod = drive.m_nRecoveryMethod;
  header.m_nDriveKind = drive.m_nDriveKind;
  header.m_strDeviceName = drive.m_strDeviceName;
  drive.QueryDeviceSize(header.m_nDeviceSize);
  header.m_nFileSystem = drive.m_nFileSystem;
  // The identity is settled before the file is created, so that a refused save leaves no partial file.
  if (header.m_nDriveKind != 0) {
    // A physical drive without a serial number is refused, since OpenScanInfoSource accepts any
    // drive for a file that records none.
    header.m_strSerialNumber = identity.DriveSerial(drive);
    if (header.m_strSerialNumber.empty())
      return Fail(ScanInfoStatus::NoSerialNumber, kMsgNoSerialNumber, MessageIcon::Error);
  } else {
    // The optional keeps a serial number of 0 apart from one that could not be determined; only
    // the latter refuses the save.
    const std::optional<uint32_t> serial = identity.VolumeSerial(drive);
    if (!serial) return Fail(ScanInfoStatus::NoSerialNumber, kMsgNoSerialNumber, MessageIcon::Error);
    header.m_nVolumeSerial = *serial;
  }
  // Only a plain file is ever replaced: a device node or anything else at that path (the source itself,
  // given by mistake) is refused before it is opened for writing.
  std::error_code typeError;
  // std::filesystem::status follows symbolic links, so a link is judged by what it points to.
  const std::filesystem::file_status existing = std::filesystem::status(path, typeError);
  if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing)) {
    return Fail(ScanInfoStatus::CannotCreateFile,
                "Failed to save Partition scan information: " + path.string() + " is not a plain file.",
                MessageIcon::Error);
  }
  // Written beside the final name, then renamed over it: the final name holds the old file or the whole
  // new one, never a part.
  std::filesystem::path temporary = path;
  temporary += ".tmp" + std::to_string(std::random_device{}() % 1000000);
  // With "x" the open fails if the name already exists, so the removals below can only hit a file
  // that this call created.
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (!file) {
    const int err = errno;
    return Fail(ScanInfoStatus::CannotCreateFile,
                "Failed to save Partition scan information. Errorcode =" + std::to_string(err) + " (" +
                    path.string() + ": " + std::strerror(err) + ")",
                MessageIcon::Error);
  }
  // The bytes go out a megabyte at a time as they are made: a large tree is never held twice.
  bool written = true;
  int err = 0;
  // After the first failure nothing more is written, but the buffer is still emptied, so the tree
  // walk finishes without piling up memory. The first error code is kept.
  auto write = [&](std::vector<uint8_t>& bytes) {
    // Cleared so that an old code is not reported when fwrite fails without setting errno; a
    // remaining 0 is shown as EIO further down.
    errno = 0;
    if (written && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      written = false;
      err = errno;
    }
    bytes.clear();
  };
  std::vector<uint8_t> bytes;
  uint64_t lifted = 0;
  try {
    BuildScanInfo(header, root, &lifted, bytes, write);
    // Writes the rest: the last portion below a megabyte and the records behind the list, which
    // WriteNodeList does not drain.
    write(bytes);
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Fail(ScanInfoStatus::WriteFailed, "There is not enough memory to save the scan info.", MessageIcon::Error);
  }
  if (written && std::fflush(file) != 0) {
    written = false;
    err = errno;
  }
  // Closes the file even after a failed write. The result matters too, because an error may show
  // only on closing; the rename must wait for it.
  const bool closed = std::fclose(file) == 0;
  if (!closed && written) err = errno;
  std::error_code renameError;
  if (written && closed) {
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) err = renameError.value();
  }
  // Whichever step failed, the temporary file is removed and a file already at the final name
  // stays as it was.
  if (!written || !closed || renameError) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Fail(ScanInfoStatus::WriteFailed, "Cannot write " + path.string() + ": " + ErrnoText(err ? err : EIO),
                MessageIcon::Error);
  }
  ScanInfoOutcome saved;
  if (lifted > 0) {
    saved.m_strMessage = std::to_string(lifted) + (lifted == 1 ? " item lies" : " items lie") + " deeper than " +
                         std::to_string(kScanInfoMaxDepth) +
                         " folders; the scan info keeps them in the deepest folder it can hold.";
    saved.m_nIcon = MessageIcon::Information;
  }
  return saved;
}

// Loads the file without touching the medium. `header` and `root` change only on success; on
// failure the partly built tree goes away with its owner.
ScanInfoOutcome ReadScanInfoFile(const std::filesystem::path& path, ScanInfoHeader& header,
                                 std::unique_ptr<ResultNode>& root) {
  const std::string shown = path.string();
  std::error_code ec;
  // Checked before opening, because opening a FIFO for reading, for instance, can block until a
  // writer appears.
  if (!std::filesystem::is_regular_file(path, ec)) {
    const bool exists = std::filesystem::exists(path, ec);
    return Fail(ScanInfoStatus::CannotOpenFile,
                "Cannot open the scan info file " + shown + ": " +
                    (exists ? "it is not a regular file." : "No such file or directory."),
                MessageIcon::Error);
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return Fail(ScanInfoStatus::CannotOpenFile, "Cannot open the scan info file " + shown + ": " + ErrnoText(errno),
                MessageIcon::Error);
  // Read a window at a time while the tree is built: the whole file is never held.
  const uint64_t size = std::filesystem::file_size(path, ec);
  auto loaded = CreateLoadedRoot();
  ScanInfoHeader parsed;
  ScanInfoOutcome outcome;
  bool readFailed = false;
  try {
    // If the size is unknown the parser gets an empty input, and the error in `ec` is reported
    // after the file is closed.
    CScanInfoReader in(file, ec ? 0 : size);
    outcome = ParseScanInfo(in, parsed, *loaded);
    readFailed = in.ReadFailed() || std::ferror(file);
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return Fail(ScanInfoStatus::CannotOpenFile, "The scan info file " + shown + " is too large to load.",
                MessageIcon::Error);
  }
  std::fclose(file);
  // Tested before the parser's outcome: a read error also makes parsing fail, and the user would
  // otherwise be told that the file is invalid.
  if (readFailed || ec)
    return Fail(ScanInfoStatus::CannotOpenFile, "Cannot read the scan info file " + shown + ".", MessageIcon::Error);
  if (!outcome.Ok()) return outcome;
  header = std::move(parsed);
  root = std::move(loaded);
  return {};
}

// Opens the medium a scan info describes and checks that it is the one that was scanned. The order
// matters: open, set the kind and method, apply the recorded range, compare the identity, then
// prepare the volume. `drive` is replaced only when all of this has succeeded.
ScanInfoOutcome OpenScanInfoSource(const ScanInfoHeader& header, const ScanInfoLoadOptions& options,
                                   std::unique_ptr<NIMB_CDiskDrive>& drive) {
  // Decided from the header alone, before any device is opened.
  if (header.m_nDriveKind != 0 && !options.m_bPhysicalDrivesListed)
    return Fail(ScanInfoStatus::PhysicalNotListed, kMsgPhysicalFromDeleted, MessageIcon::Information);
  if (header.m_nFileSystem > 4) return Fail(ScanInfoStatus::WrongDrive, kMsgConnectDrive, MessageIcon::Warning);

  // A source given by the caller takes the place of the recorded name, for example when the medium
  // now has another path; the identity check below still applies.
  const std::u16string& name = options.m_strSource.empty() ? header.m_strDeviceName : options.m_strSource;
  auto opened = std::make_unique<NIMB_CDiskDrive>(options.m_fnOpener);
  if (!opened->OpenDevice(name)) {
    std::string why = opened->m_strLastError;
    if (why.empty()) why = "The scanned medium " + Utf16ToUtf8(name) + " cannot be opened.";
    return Fail(ScanInfoStatus::SourceUnavailable, why, MessageIcon::Error);
  }
  // Set first: a recorded volume range is placed by the recovery method.
  opened->m_nFileSystem = header.m_nFileSystem;
  opened->m_nDriveKind = header.m_nDriveKind;
  opened->m_nRecoveryMethod = header.m_nRecoveryMethod;
  if (header.m_bHasVolumeRange) {
    std::string why;
    // A recorded range without a callback to apply it counts as failure, because node positions
    // would otherwise be read against the whole medium.
    const bool applied =
        options.m_fnApplyVolumeRange &&
        options.m_fnApplyVolumeRange(*opened, {header.m_nVolumeStartByte, header.m_nVolumeLengthBytes}, why);
    if (!applied) {
      if (why.empty()) why = "The scanned volume inside " + Utf16ToUtf8(name) + " cannot be opened.";
      return Fail(ScanInfoStatus::SourceUnavailable, why, MessageIcon::Error);
    }
  }

  // Declared outside the choice so that it lives as long as the reference that may be bound to it.
  CMediumFingerprint fallback;
  IMediumIdentity& identity = options.m_pIdentity ? *options.m_pIdentity : fallback;
  bool accepted;
  if (header.m_nDriveKind != 0) {
    // A file that records no serial number accepts any drive, as it always has.
    accepted = header.m_strSerialNumber.empty() || identity.DriveSerial(*opened) == header.m_strSerialNumber;
    opened->m_strSerialNumber = header.m_strSerialNumber;
  } else {
    const std::optional<uint32_t> serial = identity.VolumeSerial(*opened);
    // Unlike the physical case there is no exception here: a volume whose serial number cannot be
    // determined is refused, even if the file records 0.
    accepted = serial && *serial == header.m_nVolumeSerial;
    opened->m_nVolumeSerial = header.m_nVolumeSerial;
  }
  if (!accepted) return Fail(ScanInfoStatus::WrongDrive, kMsgConnectDrive, MessageIcon::Warning);

  // A Deleted Recovery scan needs the volume layout to read its entries back, whatever the medium's kind.
  if (header.m_nRecoveryMethod == 0 && options.m_fnPrepareVolume) options.m_fnPrepareVolume(*opened);
  opened->MoveDevicePointer(0, 0);
  drive = std::move(opened);
  return {};
}

// Reads the file completely before any device is opened, so a damaged file is reported without
// needing the medium. `out` is filled only after both steps succeed, and a scan it already held
// survives a failed load.
ScanInfoOutcome LoadScanInfo(const std::filesystem::path& path, const ScanInfoLoadOptions& options, LoadedScan& out) {
  ScanInfoHeader header;
  std::unique_ptr<ResultNode> root;
  ScanInfoOutcome outcome = ReadScanInfoFile(path, header, root);
  if (!outcome.Ok()) return outcome;
  std::unique_ptr<NIMB_CDiskDrive> drive;
  outcome = OpenScanInfoSource(header, options, drive);
  if (!outcome.Ok()) return outcome;
  out.m_header = std::move(header);
  out.m_pRoot = std::move(root);
  out.m_pDrive = std::move(drive);
  return {};
}

}  // namespace kovra
