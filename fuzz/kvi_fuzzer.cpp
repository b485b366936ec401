// The scan-info (.kvi) loader, then what `show` and `recover` do with what it accepted: the listing as
// text and JSON, a save that must load back, and recovery of the whole tree from a small medium.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <sstream>

#include "cli/ScanOutputs.h"
#include "filesystems/VolumeDetection.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace kovra;

constexpr uint64_t kMediumBytes = 1 << 20;

struct TreeShape {
  uint64_t m_nNodes = 0;
  uint64_t m_nLongestName = 0;  // in UTF-16 units
};

TreeShape ShapeOf(const ResultNode& root) {
  TreeShape shape;
  std::vector<const ResultNode*> todo{&root};
  while (!todo.empty()) {
    const ResultNode* node = todo.back();
    todo.pop_back();
    ++shape.m_nNodes;
    shape.m_nLongestName = std::max<uint64_t>(shape.m_nLongestName, node->Name().size());
    for (const ResultNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling) todo.push_back(child);
  }
  return shape;
}

// The listing and the JSON stay proportional to the tree: what one node adds is bounded by its fixed
// fields and the longest path shown (1024 bytes, or one long name), whatever the depth. A listing that
// repeats every ancestor's path grows with depth squared and breaks this on a deep tree.
void CheckProportional(const ResultNode& root, size_t textBytes, size_t jsonBytes) {
  const TreeShape shape = ShapeOf(root);
  const uint64_t name = 3 * shape.m_nLongestName;  // UTF-8 bytes at most
  const uint64_t shown = std::max<uint64_t>(1024, name + 8);
  const uint64_t textLimit = 256 + shape.m_nNodes * (160 + shown);
  const uint64_t jsonLimit = 256 + shape.m_nNodes * (800 + 6 * (name + shown));  // "\u00XX" escapes
  if (textBytes > textLimit)
    fuzz::Fail("show listing of " + std::to_string(shape.m_nNodes) + " nodes takes " + std::to_string(textBytes) +
               " bytes (limit " + std::to_string(textLimit) + ")");
  if (jsonBytes > jsonLimit)
    fuzz::Fail("show JSON of " + std::to_string(shape.m_nNodes) + " nodes takes " + std::to_string(jsonBytes) +
               " bytes (limit " + std::to_string(jsonLimit) + ")");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox sandbox;
  static const bool capped = (fuzz::CapOutputFileSize(kMediumBytes + 65536), true);
  (void)capped;

  ScanInfoHeader header;
  auto root = CreateLoadedRoot();
  if (!ParseScanInfo(ByteView(data, size), header, *root).Ok()) {
    if (root->m_pFirstChild) fuzz::Fail("a refused file left nodes below the root");
    return 0;
  }

  // show
  std::ostringstream text;
  cli::PrintResultTree(text, *root, cli::TreeListing{true, true});
  std::ostringstream json;
  cli::WriteJsonWithTree(json, nlohmann::ordered_json::object(), *root);
  if (!nlohmann::ordered_json::accept(json.str())) fuzz::Fail("show JSON does not parse");
  CheckProportional(*root, text.tellp(), json.tellp());
  const cli::TreeTotals totals = cli::CountResultTree(*root);
  (void)totals;

  fuzz::CheckSaveLoad(header, *root);

  // recover, from a medium of patterned bytes with the recorded file system
  auto device = std::make_unique<fuzz::PagedDevice>(kMediumBytes, 512);
  std::vector<uint8_t> pattern(kMediumBytes);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 131 + (i >> 9));
  device->Write(0, pattern.data(), pattern.size());
  NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(std::move(device))) return 0;
  drive.m_nRecoveryMethod = header.m_nRecoveryMethod;
  drive.m_nDriveKind = header.m_nDriveKind;
  drive.m_nFileSystem = header.m_nFileSystem;
  DetectVolumeLayout(drive);
  fuzz::RecoverAndCheck(*root, drive, sandbox, 8 << 20, kMediumBytes);
  return 0;
}
