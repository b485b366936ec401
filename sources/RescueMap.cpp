#include "sources/RescueMap.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kovra::sources {
namespace {

// A position or size: hexadecimal ("0x...", as the copy writes them) or decimal. A sign is refused:
// std::stoull would take "-0x200" as 2^64 - 512.
bool ParseNumber(const std::string& field, uint64_t& value) {
  if (field.empty() || !std::isdigit(static_cast<unsigned char>(field[0]))) return false;
  size_t used = 0;
  try {
    value = std::stoull(field, &used, 0);
  } catch (...) {
    return false;
  }
  return used == field.size();
}

// "line N (TEXT)" for a message: the line as it stands in the file, cut to a readable length.
std::string LineForMessage(size_t number, const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    shown += u < 0x20 ? ' ' : u >= 0x7F ? '?' : c;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
  return "line " + std::to_string(number) + " (\"" + shown + "\")";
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
    const std::string original = line;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    if (f.empty()) continue;
    if (!statusLineSeen) {
      // The first line of data is where the copy stood: position, status character and (newer) pass.
      uint64_t pos = 0;
      if (f.size() < 2 || f.size() > 3 || !ParseNumber(f[0], pos) || f[1].size() != 1) {
        error = LineForMessage(lineNumber, original) + " is not the status line of a map file";
        return false;
      }
      statusLineSeen = true;
      continue;
    }
    uint64_t pos = 0;
    uint64_t size = 0;
    if (f.size() != 3 || !ParseNumber(f[0], pos) || !ParseNumber(f[1], size) || f[2].size() != 1 ||
        std::string("?*/-+").find(f[2][0]) == std::string::npos || pos + size < pos) {
      error = LineForMessage(lineNumber, original) + " is not a block of a map file";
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
