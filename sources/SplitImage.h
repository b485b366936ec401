#pragma once
// Split raw images: a medium stored as several files that, read one after the other, make up the image
// (".001", ".002"... as imaging tools write them, or ".aa", ".ab"... as split(1) writes them).
#include <memory>
#include <string>
#include <vector>

#include "core/BlockDevice.h"

namespace kovra::sources {

// The members of the split set that `firstPart` starts, in order, when its name is the first of a set
// (".000" or ".001", or ".aa"), found by name in the same folder: the numbering goes on while the next
// file exists. Empty when the name is not the first of a split set. A set of one file is a set.
std::vector<std::string> SplitSetMembers(const std::string& firstPart);

// What makes the split set that `firstPart` starts unfit to be read as one medium, in a sentence that names
// the part: a part missing while a later one of the set lies in the folder (the numbering of `members`
// stopped at a gap), or a part before the last whose size differs from the first part's (every later byte
// would be read from the wrong place). Empty when the set is whole or `firstPart` starts no set.
// `members` is SplitSetMembers(firstPart).
std::string SplitSetDamage(const std::string& firstPart, const std::vector<std::string>& members);

// The parts read as one medium: byte 0 of part k follows the last byte of part k-1. Owns the parts.
// A part that fails a read fails the read; a part shorter than its listed size never occurs, since the
// sizes are taken from the parts themselves.
class CSplitImageDevice final : public IBlockDevice {
 public:
  explicit CSplitImageDevice(std::vector<std::unique_ptr<IBlockDevice>> parts);

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return 512; }
  size_t PartCount() const { return m_parts.size(); }

 private:
  std::vector<std::unique_ptr<IBlockDevice>> m_parts;
  std::vector<uint64_t> m_starts;  // byte offset of each part in the medium
  uint64_t m_nSize = 0;
};

}  // namespace kovra::sources
