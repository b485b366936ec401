#pragma once
// The section chain of one Expert Witness segment file (format version 1: .E01, .s01, .L01 and their
// further segments), walked from the file's own bytes so that a set that lost a segment, or whose copy
// was cut short, is known before any of its media data is read.
//
// A segment file is a 13-byte header (the signature, 0x01, the segment number as 16-bit little-endian,
// 0x0000) followed by sections, each starting with a 76-byte descriptor: the type (16 bytes, NUL-padded
// ASCII), the file offset of the next descriptor and the section's size (64-bit little-endian), 40 bytes
// of padding and the Adler-32 of the first 72 bytes. The chain ends with a "next" section (another segment
// follows) or a "done" section (the last segment), which point at themselves.
#include <cstdint>
#include <functional>
#include <string>

namespace kovra::sources {

struct EwfSegmentShape {
  uint16_t m_nNumber = 0;    // the segment number the header holds
  bool m_bLast = false;      // the chain ends with "done": no segment follows
  std::string m_strProblem;  // empty when the chain is whole; else what is wrong, as a clause ("is cut short ...")
};

// Reads up to `count` bytes at `offset` of the file into `out`; returns how many were read.
using SegmentByteReader = std::function<size_t(uint64_t offset, uint8_t* out, size_t count)>;

// Walks the segment file of `fileSize` bytes. Bounded: offsets only grow, and at most kMaxEwfSections
// descriptors are read.
EwfSegmentShape WalkEwfSegment(const SegmentByteReader& read, uint64_t fileSize);
inline constexpr uint64_t kMaxEwfSections = 1u << 20;

// The name of the segment file that follows `segmentPath` in its set: ".E01" ... ".E99", ".EAA" ... ".EZZ",
// ".FAA" ... (the letter's case and the folder kept); empty past ".ZZZ" or for a name whose extension is
// not a letter followed by two digits or two letters.
std::string NextEwfSegmentName(const std::string& segmentPath);

}  // namespace kovra::sources
