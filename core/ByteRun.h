#pragma once
// Where a piece of a found file lies on the medium, for reports.
#include <cstdint>

namespace kovra {

struct ByteRun {
  uint64_t m_nFileOffset = 0;    // byte of the file where the run starts
  uint64_t m_nMediumOffset = 0;  // byte of the opened medium (the drive, or the image) that holds it
  uint64_t m_nLength = 0;        // bytes
};

}  // namespace kovra
