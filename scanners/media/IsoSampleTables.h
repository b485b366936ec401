#pragma once
// Where a QuickTime / ISO base media movie keeps its media data, read from the sample tables of the movie
// box: every track's chunk offsets ("stco" or "co64"), samples per chunk ("stsc") and sample sizes
// ("stsz"). Offsets are byte offsets from the file's first byte, as the tables state them.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bytes/ByteView.h"

namespace kovra {

struct SampleStartLimits {
  uint64_t m_nMaxSteps = uint64_t(1) << 24;  // samples and sector boundaries looked at, over all tracks
  size_t m_nMaxStarts = 65536;              // sector-aligned sample starts kept
};

// Collects into `starts` the offsets of the samples that begin at a multiple of `alignment` bytes and lie
// wholly before `extent` (the file's length as far as the medium holds it); samples elsewhere are passed
// over. `movie` is the payload of a "moov" box (its children). False, with `starts` left unspecified, when
// the media data cannot be accounted for: the movie is fragmented ("mvex"), a track's tables are missing
// or do not fit their boxes, "stsz" is absent (only "stz2"), no track has a sample, or a bound of `limits`
// is reached. The walk is bounded by the movie's size, the tables' entry counts and m_nMaxSteps. With
// `metadata`, the chunks of timed-metadata tracks (handler "meta": a camera's records, which may hold TIFF
// structures) that lie wholly before `extent` go there whole, [first, end), instead of into `starts`; they
// count against m_nMaxStarts too.
bool CollectAlignedSampleStarts(ByteView movie, uint64_t extent, uint64_t alignment, std::vector<uint64_t>& starts,
                                const SampleStartLimits& limits = {},
                                std::vector<std::pair<uint64_t, uint64_t>>* metadata = nullptr);

// The end of the media data the sample tables of `movie` (a "moov" payload) point at: the largest offset
// plus size of any sample; 0 when no track has a sample. False when the tables cannot be accounted for, as
// for CollectAlignedSampleStarts (a fragmented movie among them).
bool SampleDataEnd(ByteView movie, uint64_t& end, const SampleStartLimits& limits = {});

}  // namespace kovra
