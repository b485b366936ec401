#include "sources/SplitImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kovra::sources {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Increments a suffix of digits ("009" -> "010") or of lower-case letters ("az" -> "ba"); empty when the
// suffix has run out of its width.
std::string NextSuffix(std::string s) {
  const bool digits = std::isdigit(static_cast<unsigned char>(s[0])) != 0;
  const char low = digits ? '0' : 'a';
  const char high = digits ? '9' : 'z';
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] < high) {
      ++s[i];
      return s;
    }
    s[i] = low;
  }
  return {};
}

// The name of a first part split into the part before its suffix ("card.") and the suffix ("001");
// false when the name does not start a split set.
bool SplitFirstName(const std::string& firstPart, std::string& stem, std::string& suffix) {
  const size_t dot = firstPart.find_last_of('.');
  const size_t slash = firstPart.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  stem = firstPart.substr(0, dot + 1);
  suffix = firstPart.substr(dot + 1);
  const bool numbered = suffix.size() >= 3 && std::all_of(suffix.begin(), suffix.end(), [](char c) {
                          return c >= '0' && c <= '9';
                        }) && (suffix == std::string(suffix.size() - 1, '0') + "1" ||
                               suffix == std::string(suffix.size(), '0'));
  return numbered || suffix == "aa";
}

// True when `suffix` counts like `model` does: as many characters, all digits or all lower-case letters.
bool SameKindOfSuffix(const std::string& suffix, const std::string& model) {
  if (suffix.size() != model.size()) return false;
  const bool digits = std::isdigit(static_cast<unsigned char>(model[0])) != 0;
  return std::all_of(suffix.begin(), suffix.end(), [digits](char c) {
    return digits ? (c >= '0' && c <= '9') : (c >= 'a' && c <= 'z');
  });
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::vector<std::string> SplitSetMembers(const std::string& firstPart) {
  std::string stem, suffix;
  if (!SplitFirstName(firstPart, stem, suffix)) return {};
  std::vector<std::string> members;
  // A set has at most as many parts as its suffix can count; the walk also stops at the first gap.
  while (!suffix.empty() && IsRegularFile(stem + suffix)) {
    members.push_back(stem + suffix);
    suffix = NextSuffix(suffix);
  }
  return members;
}

std::string SplitSetDamage(const std::string& firstPart, const std::vector<std::string>& members) {
  std::string stem, suffix;
  if (members.empty() || !SplitFirstName(firstPart, stem, suffix)) return {};
  // A gap: a file of the set numbered after the last member. One pass over the folder.
  const std::string lastSuffix = members.back().substr(stem.size());
  const std::string missing = NextSuffix(lastSuffix);
  const std::filesystem::path folder = std::filesystem::path(firstPart).parent_path();
  const std::string stemName = FileNameOf(stem);
  std::error_code ec;
  std::string later;  // the first part found after the gap
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= stemName.size() || name.compare(0, stemName.size(), stemName) != 0) continue;
    const std::string s = name.substr(stemName.size());
    if (!missing.empty() && SameKindOfSuffix(s, lastSuffix) && s > lastSuffix && (later.empty() || s < later) &&
        it->is_regular_file(ec))
      later = s;
  }
  if (!later.empty())
    return "part " + FileNameOf(stem + missing) + " is missing (" + FileNameOf(stem + later) +
           " and later parts are there)";
  // Parts before the last one as long as the first.
  uint64_t firstSize = std::filesystem::file_size(members.front(), ec);
  if (ec) return {};
  for (size_t k = 1; k + 1 < members.size(); ++k) {
    const uint64_t size = std::filesystem::file_size(members[k], ec);
    if (!ec && size != firstSize)
      return "part " + FileNameOf(members[k]) + " is " + std::to_string(size) + " bytes where the first part is " +
             std::to_string(firstSize) + " (every part but the last must be as long as the first)";
  }
  return {};
}

CSplitImageDevice::CSplitImageDevice(std::vector<std::unique_ptr<IBlockDevice>> parts) : m_parts(std::move(parts)) {
  for (const auto& part : m_parts) {
    m_starts.push_back(m_nSize);
    m_nSize += part->SizeInBytes();
  }
}

int64_t CSplitImageDevice::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (offset >= m_nSize) return 0;
  count = size_t(std::min<uint64_t>(count, m_nSize - offset));
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // The part holding `offset`: the last one starting at or before it.
  size_t k = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin()) - 1;
  while (done < count && k < m_parts.size()) {
    const uint64_t at = offset + done - m_starts[k];
    const uint64_t partSize = m_parts[k]->SizeInBytes();
    if (at >= partSize) {
      ++k;
      continue;
    }
    const size_t want = size_t(std::min<uint64_t>(count - done, partSize - at));
    const int64_t got = m_parts[k]->ReadAt(at, out + done, want);
    if (got < 0) return -1;
    done += size_t(got);
    if (size_t(got) < want) break;  // a part ended early: deliver what there is
    ++k;
  }
  return int64_t(done);
}

}  // namespace kovra::sources
