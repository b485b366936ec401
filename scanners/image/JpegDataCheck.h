#pragma once
// A validating walk over a JPEG image: its markers and segments, and the entropy-coded data of every scan
// decoded to the last Huffman code (no dequantisation, no inverse transform, no pixels). Baseline, extended
// and progressive Huffman images are decoded; the restart markers must come in order, and every scan must
// hold the MCUs the frame header promises. It tells where decoding first goes wrong, so a caller can find
// where a photo breaks off or where a fragment of another file begins.
//
// Bounded: the walk reads each byte of the image at most once (segments are skipped, not read), keeps one
// bit per coefficient of each block only for progressive images (at most kMaxProgressiveBlocks blocks),
// and gives up (Unsupported) past kMaxBlockVisits block visits or kMaxScans scans.
#include <cstdint>

#include "core/FindBytes.h"

namespace kovra {

enum class EJpegVerdict : uint8_t {
  Good,         // every scan decoded to its end, and the image ended with its end-of-image marker
  Damaged,      // decoding went wrong at m_nFailOffset
  Unsupported,  // a kind of JPEG this walk does not decode (arithmetic coding, lossless, hierarchical, no
                // Huffman tables of its own) or one past its bounds: nothing is said about its data
};

struct JpegCheckResult {
  EJpegVerdict m_nVerdict = EJpegVerdict::Damaged;
  // Damaged: the offset of the byte where the image first goes wrong: the byte holding the first bit of an
  // invalid code, a marker standing where data must be, or the end of the data when it ends early.
  uint64_t m_nFailOffset = 0;
  // Good: the offset just past the end-of-image marker.
  uint64_t m_nEnd = 0;
  const char* m_pszReason = "";  // a few words on what went wrong (for tests and logs)
};

struct JpegCheckLimits {
  uint64_t m_nMaxProgressiveBlocks = uint64_t(1) << 23;  // 8 x 8 blocks of all components together
  uint64_t m_nMaxBlockVisits = uint64_t(1) << 28;        // blocks decoded, over all scans
  uint32_t m_nMaxScans = 256;
};

// Decodes the JPEG image whose start-of-image marker lies at offset `begin` of `bytes`, reading no further
// than `end`.
JpegCheckResult CheckJpegData(IFindBytes& bytes, uint64_t begin = 0, uint64_t end = UINT64_MAX,
                              const JpegCheckLimits& limits = {});

}  // namespace kovra
