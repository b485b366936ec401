// What the image sources parse from files the user hands over: the section chain of an Expert Witness
// segment file (first byte even) and the text of a rescue-copy map (first byte odd). The walk must end
// within its bounds and a map it accepts must hold merged, non-empty ranges that do not wrap.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "sources/EwfSegments.h"
#include "sources/RescueMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kovra;
  if (size < 1) return -1;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  if (data[0] & 1) {
    std::vector<sources::ByteRange> bad;
    std::string error;
    if (!sources::ParseRescueMap(std::string(reinterpret_cast<const char*>(body), length), bad, error)) {
      if (error.empty()) fuzz::Fail("a map refused without a reason");
      return 0;
    }
    for (size_t i = 0; i < bad.size(); ++i) {
      if (bad[i].m_nLength == 0 || bad[i].m_nStart + bad[i].m_nLength < bad[i].m_nStart)
        fuzz::Fail("an empty or wrapping range");
      if (i > 0 && bad[i].m_nStart <= bad[i - 1].m_nStart + bad[i - 1].m_nLength) fuzz::Fail("ranges not merged");
    }
    return 0;
  }
  // The second byte says how much longer than the bytes the file claims to be (reads past them come short).
  const uint64_t claimed = length + (length ? uint64_t(body[0]) * 4096 : 0);
  uint64_t reads = 0;
  const sources::EwfSegmentShape shape = sources::WalkEwfSegment(
      [&](uint64_t offset, uint8_t* out, size_t count) -> size_t {
        if (++reads > sources::kMaxEwfSections + 2) fuzz::Fail("the section walk does not end");
        if (offset >= length) return 0;
        const size_t n = std::min<size_t>(count, length - size_t(offset));
        std::memcpy(out, body + offset, n);
        return n;
      },
      claimed);
  if (shape.m_strProblem.empty() && length < 13 + 76) fuzz::Fail("a whole chain in fewer bytes than one section");
  return 0;
}
