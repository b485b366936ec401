#include "sources/RescueMap.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kovra::sources {
namespace {

bool ParseNumber(const std::string& field, uint64_t& value) {
  if (field.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoull(field, &used, 0);  // "0x..." as the copy writes them; decimal is accepted too
  } catch (...) {
    return false;
  }
  return used == field.size();
}

}  // namespace

bool ParseRescueMap(const std::string& text, std::vector<ByteRange>& unreadable, std::string& error) {
  unreadable.clear();
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 0;
  bool statusLineSeen = false;
  size_t blocks = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    if (f.empty()) continue;
    if (!statusLineSeen) {
      // The first line of data is where the copy stood: position, status character and (newer) pass.
      uint64_t pos = 0;
      if (f.size() < 2 || f.size() > 3 || !ParseNumber(f[0], pos) || f[1].size() != 1) {
        error = "line " + std::to_string(lineNumber) + " is not the status line of a map file";
        return false;
      }
      statusLineSeen = true;
      continue;
    }
    uint64_t pos = 0;
    uint64_t size = 0;
    if (f.size() != 3 || !ParseNumber(f[0], pos) || !ParseNumber(f[1], size) || f[2].size() != 1 ||
        std::string("?*/-+").find(f[2][0]) == std::string::npos || pos + size < pos) {
      error = "line " + std::to_string(lineNumber) + " is not a block of a map file";
      return false;
    }
    ++blocks;
    if (f[2][0] != '+' && size != 0) unreadable.push_back({pos, size});
  }
  if (!statusLineSeen || blocks == 0) {
    error = "it holds no blocks";
    return false;
  }
  std::sort(unreadable.begin(), unreadable.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.m_nStart < b.m_nStart; });
  // Touching or overlapping ranges become one.
  std::vector<ByteRange> merged;
  for (const ByteRange& r : unreadable) {
    if (!merged.empty() && r.m_nStart <= merged.back().m_nStart + merged.back().m_nLength) {
      const uint64_t end = std::max(merged.back().m_nStart + merged.back().m_nLength, r.m_nStart + r.m_nLength);
      merged.back().m_nLength = end - merged.back().m_nStart;
    } else {
      merged.push_back(r);
    }
  }
  unreadable = std::move(merged);
  return true;
}

bool LoadRescueMap(const std::string& path, std::vector<ByteRange>& unreadable, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "Cannot open the map file " + path + ".";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::string why;
  if (!ParseRescueMap(text.str(), unreadable, why)) {
    error = "The map file " + path + " cannot be used: " + why + ".";
    return false;
  }
  return true;
}

CRescueMappedDevice::CRescueMappedDevice(std::unique_ptr<IBlockDevice> image, std::vector<ByteRange> unreadable)
    : m_pImage(std::move(image)), m_unreadable(std::move(unreadable)) {}

int64_t CRescueMappedDevice::ReadAt(uint64_t offset, void* buffer, size_t count) {
  const uint64_t end = offset + count;
  // The first range that ends after `offset`; the read fails if that range starts before the read's end.
  auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), offset,
                             [](uint64_t at, const ByteRange& r) { return at < r.m_nStart + r.m_nLength; });
  if (count > 0 && offset < SizeInBytes() && it != m_unreadable.end() && it->m_nStart < end) return -1;
  return m_pImage->ReadAt(offset, buffer, count);
}

}  // namespace kovra::sources
