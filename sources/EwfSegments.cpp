/*
 * Follows a segment file's section descriptors from the header to the closing section, and
 * computes the name of the file that comes next in a set. WalkEwfSegment gets bytes only through
 * the caller's reader and stops at the first problem, so the segment number stays filled in when a
 * later section is damaged. NextEwfSegmentName works on the text of the path alone and touches no
 * file.
 */
#include "sources/EwfSegments.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra::sources {
namespace {

constexpr uint64_t kHeaderBytes = 13;
constexpr size_t kDescriptorBytes = 76;

std::string CutShort(uint64_t fileSize, uint64_t needed) {
  return "is cut short (" + std::to_string(fileSize) + " bytes; its sections go on at byte " +
         std::to_string(needed) + ")";
}

}  // namespace

EwfSegmentShape WalkEwfSegment(const SegmentByteReader& read, uint64_t fileSize) {
  EwfSegmentShape shape;
  uint8_t header[kHeaderBytes] = {};
  if (fileSize < kHeaderBytes || read(0, header, kHeaderBytes) != kHeaderBytes) {
    shape.m_strProblem = CutShort(fileSize, kHeaderBytes);
    return shape;
  }
  shape.m_nNumber = LoadLE16(header + 9);
  uint64_t at = kHeaderBytes;
  for (uint64_t sections = 0; sections < kMaxEwfSections; ++sections) {
    uint8_t d[kDescriptorBytes] = {};
    // Testing at > fileSize first keeps the subtraction from wrapping when a descriptor points
    // past the end.
    if (at > fileSize || fileSize - at < kDescriptorBytes || read(at, d, kDescriptorBytes) != kDescriptorBytes) {
      shape.m_strProblem = CutShort(fileSize, at);
      return shape;
    }
    if (adler32(1, d, 72) != LoadLE32(d + 72)) {
      shape.m_strProblem = "is damaged (the section at byte " + std::to_string(at) + " fails its checksum)";
      return shape;
    }
    char type[17] = {};
    std::memcpy(type, d, 16);
    // Must come before the test of next: closing sections point at themselves and would otherwise
    // be reported as leading back.
    if (std::strcmp(type, "done") == 0 || std::strcmp(type, "next") == 0) {
      shape.m_bLast = type[0] == 'd';
      return shape;
    }
    const uint64_t next = LoadLE64(d + 16);
    if (next <= at) {
      shape.m_strProblem = "is damaged (the section at byte " + std::to_string(at) + " leads back to byte " +
                           std::to_string(next) + ")";
      return shape;
    }
    at = next;
  }
  shape.m_strProblem = "is damaged (more than " + std::to_string(kMaxEwfSections) + " sections)";
  return shape;
}

std::string NextEwfSegmentName(const std::string& segmentPath) {
  const size_t dot = segmentPath.find_last_of('.');
  const size_t slash = segmentPath.find_last_of('/');
  // The difference is 4 for a dot and three characters; a dot before the last slash belongs to a
  // folder name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || segmentPath.size() - dot != 4)
    return {};
  std::string name = segmentPath;
  char* ext = name.data() + dot + 1;
  const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto isAlpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  if (!isAlpha(ext[0])) return {};
  const bool lower = std::islower(static_cast<unsigned char>(ext[0])) != 0;
  const char a = lower ? 'a' : 'A';
  const char z = lower ? 'z' : 'Z';
  if (isDigit(ext[1]) && isDigit(ext[2])) {
    if (ext[1] == '9' && ext[2] == '9') {
      ext[1] = ext[2] = a;  // E99 -> EAA
    } else if (ext[2] == '9') {
      ++ext[1];
      ext[2] = '0';
    } else {
      ++ext[2];
    }
    return name;
  }
  if (!isAlpha(ext[1]) || !isAlpha(ext[2])) return {};
  // Counts like an odometer from the last letter: EAZ turns Z into A and carries to give EBA, EZZ
  // carries twice to give FAA.
  for (int i = 2; i >= 0; --i) {
    if (ext[i] != z) {
      ++ext[i];
      return name;
    }
    ext[i] = a;
  }
  return {};  // past ZZZ
}

}  // namespace kovra::sources
