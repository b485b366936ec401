#pragma once
// Map files of a rescue copy (the block lists that GNU ddrescue keeps beside the image it writes): which
// byte ranges of the image hold data read from the medium, and which the copy could not read. Sectors that
// were not read are zeros in the image; read through a map they fail as an unreadable medium would.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/BlockDevice.h"

namespace kovra::sources {

struct ByteRange {
  uint64_t m_nStart = 0;
  uint64_t m_nLength = 0;
};

// Parses the text of a map file. Every block whose status is not "+" (finished) is unreadable: "-" bad
// sectors, and "?", "*", "/" areas the copy has not (fully) read. Returns the unreadable ranges in order,
// merged; false with the reason (the line's number and text) in `error` for a text that is not a map.
// Positions and sizes are unsigned: a sign ("-0x200") makes the line malformed.
bool ParseRescueMap(const std::string& text, std::vector<ByteRange>& unreadable, std::string& error);

// Reads the map file at `path`; false with the reason in `error`.
bool LoadRescueMap(const std::string& path, std::vector<ByteRange>& unreadable, std::string& error);

// The image read through its map: a read that touches an unreadable range fails (-1), as a read of a
// damaged medium does, so that it is counted as a read error and the bytes stay zeros. Owns the image.
class CRescueMappedDevice final : public IBlockDevice {
 public:
  CRescueMappedDevice(std::unique_ptr<IBlockDevice> image, std::vector<ByteRange> unreadable);

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override;
  uint64_t SizeInBytes() const override { return m_pImage->SizeInBytes(); }
  uint32_t ReportedSectorSize() const override { return m_pImage->ReportedSectorSize(); }

 private:
  std::unique_ptr<IBlockDevice> m_pImage;
  std::vector<ByteRange> m_unreadable;  // sorted, not overlapping
};

}  // namespace kovra::sources
