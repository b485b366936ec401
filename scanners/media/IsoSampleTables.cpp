#include "scanners/media/IsoSampleTables.h"

#include <algorithm>
#include <cstring>

namespace kovra {

namespace {

// Calls `visit(type, payload)` for each child box of `parent` (a box payload) until it returns false or a
// child does not fit. A size of 1 means a 64-bit size follows the type; 0 means the box runs to the end.
template <typename Visit>
void ForEachChild(ByteView parent, Visit visit) {
  uint64_t at = 0;
  while (parent.Has(at, 8)) {
    uint64_t size = *parent.BE32(at), header = 8;
    if (size == 1) {
      if (!parent.Has(at, 16)) return;
      size = *parent.BE64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = parent.size() - at;
    }
    if (size < header || !parent.Has(at, size)) return;
    if (!visit(parent.data() + at + 4, parent.Sub(at + header, size - header))) return;
    at += size;
  }
}

// The payload of the first child of `parent` of type `type`; an empty view when there is none.
ByteView Child(ByteView parent, const char* type) {
  ByteView found;
  ForEachChild(parent, [&](const uint8_t* t, ByteView payload) {
    if (std::memcmp(t, type, 4) != 0) return true;
    found = payload;
    return false;
  });
  return found;
}

bool Has(ByteView box) { return box.data() != nullptr; }

class SampleWalk {
 public:
  SampleWalk(uint64_t extent, uint64_t alignment, std::vector<uint64_t>& starts, const SampleStartLimits& limits,
             std::vector<std::pair<uint64_t, uint64_t>>* metadata)
      : m_nExtent(extent), m_nAlign(alignment), m_starts(starts), m_limits(limits), m_pMetadata(metadata) {}

  // One track's sample table ("stbl" payload); with `metadata` the track's chunks go whole into the
  // metadata ranges instead. False when it cannot be accounted for or a bound is reached.
  bool Track(ByteView table, bool metadata) {
    const ByteView stco = Child(table, "stco"), co64 = Child(table, "co64");
    const ByteView stsc = Child(table, "stsc"), stsz = Child(table, "stsz");
    const ByteView offsets = Has(stco) ? stco : co64;
    const uint64_t offsetBytes = Has(stco) ? 4 : 8;
    if (!Has(stsz)) return !Has(offsets) && !Has(Child(table, "stz2"));  // no samples, or sizes we do not read
    const uint32_t sampleSize = stsz.BE32(4).value_or(0);
    const uint64_t sampleCount = stsz.BE32(8).value_or(0);
    if (!stsz.Has(0, 12) || (sampleSize == 0 && !stsz.Has(12, 4 * sampleCount))) return false;
    if (sampleCount == 0) return true;
    const uint64_t chunkCount = offsets.BE32(4).value_or(0), entries = stsc.BE32(4).value_or(0);
    if (!Has(offsets) || !offsets.Has(8, offsetBytes * chunkCount) || !stsc.Has(8, 12 * entries)) return false;
    m_nSamples += sampleCount;

    uint64_t sample = 0;
    for (uint64_t e = 0; e < entries && sample < sampleCount; ++e) {
      const uint64_t first = *stsc.BE32(8 + 12 * e), perChunk = *stsc.BE32(12 + 12 * e);
      const uint64_t nextFirst = e + 1 < entries ? *stsc.BE32(8 + 12 * (e + 1)) : chunkCount + 1;
      if (first == 0 || nextFirst <= first) return false;
      for (uint64_t chunk = first - 1; chunk < std::min(nextFirst - 1, chunkCount) && sample < sampleCount; ++chunk) {
        if (!Step()) return false;
        uint64_t pos = offsetBytes == 4 ? *offsets.BE32(8 + 4 * chunk) : *offsets.BE64(8 + 8 * chunk);
        const uint64_t n = std::min(perChunk, sampleCount - sample);
        if (metadata && m_pMetadata) {
          if (!MetadataChunk(pos, sampleSize != 0 ? n * sampleSize : SizesOf(stsz, sample, n))) return false;
        } else if (sampleSize != 0) {
          if (!ConstantSizeChunk(pos, n, sampleSize)) return false;
        } else {
          for (uint64_t j = 0; j < n; ++j) {
            const uint64_t size = *stsz.BE32(12 + 4 * (sample + j));
            if (!Step() || !Keep(pos, size)) return false;
            pos = pos > UINT64_MAX - size ? UINT64_MAX : pos + size;
          }
        }
        sample += n;
      }
    }
    return true;
  }

  uint64_t Samples() const { return m_nSamples; }
  uint64_t DataEnd() const { return m_nDataEnd; }

 private:
  bool Step() { return ++m_nSteps <= m_limits.m_nMaxSteps; }

  // The bytes of samples `first` to `first + n` of a table of sizes ("stsz" payload, every size stated).
  uint64_t SizesOf(ByteView stsz, uint64_t first, uint64_t n) {
    uint64_t bytes = 0;
    for (uint64_t j = 0; j < n && Step(); ++j) bytes += *stsz.BE32(12 + 4 * (first + j));
    return bytes;
  }

  // A chunk of a metadata track, `bytes` long from `pos`: kept whole where it lies before the extent.
  bool MetadataChunk(uint64_t pos, uint64_t bytes) {
    if (m_nSteps > m_limits.m_nMaxSteps) return false;
    m_nDataEnd = std::max(m_nDataEnd, pos > UINT64_MAX - bytes ? UINT64_MAX : pos + bytes);
    if (bytes == 0 || bytes > m_nExtent || pos > m_nExtent - bytes) return true;
    if (m_starts.size() + m_pMetadata->size() >= m_limits.m_nMaxStarts) return false;
    m_pMetadata->emplace_back(pos, pos + bytes);
    return true;
  }

  // Keeps a sample that begins aligned and lies wholly before the extent; false when too many are kept.
  bool Keep(uint64_t pos, uint64_t size) {
    m_nDataEnd = std::max(m_nDataEnd, pos > UINT64_MAX - size ? UINT64_MAX : pos + size);
    if (pos % m_nAlign != 0 || size > m_nExtent || pos > m_nExtent - size) return true;
    if (m_starts.size() >= m_limits.m_nMaxStarts) return false;
    m_starts.push_back(pos);
    return true;
  }

  // `n` samples of `size` bytes each from `pos`: only the aligned offsets inside the chunk are looked at.
  bool ConstantSizeChunk(uint64_t pos, uint64_t n, uint64_t size) {
    const uint64_t bytes = n * size;  // both below 2^32
    m_nDataEnd = std::max(m_nDataEnd, pos > UINT64_MAX - bytes ? UINT64_MAX : pos + bytes);
    const uint64_t end = std::min(pos > UINT64_MAX - bytes ? UINT64_MAX : pos + bytes, m_nExtent);
    if (pos >= end) return true;
    for (uint64_t b = (pos + m_nAlign - 1) / m_nAlign * m_nAlign; b < end; b += m_nAlign) {
      if (!Step()) return false;
      if ((b - pos) % size == 0 && !Keep(b, size)) return false;
    }
    return true;
  }

  const uint64_t m_nExtent, m_nAlign;
  std::vector<uint64_t>& m_starts;
  const SampleStartLimits& m_limits;
  std::vector<std::pair<uint64_t, uint64_t>>* m_pMetadata;
  uint64_t m_nSteps = 0, m_nSamples = 0, m_nDataEnd = 0;
};

}  // namespace

namespace {

// Is the track ("trak" payload) one of timed metadata (handler "meta")?
bool IsMetadataTrack(ByteView track) {
  const ByteView handler = Child(Child(track, "mdia"), "hdlr");
  return handler.Has(8, 4) && std::memcmp(handler.data() + 8, "meta", 4) == 0;
}

bool WalkTracks(ByteView movie, uint64_t extent, uint64_t alignment, std::vector<uint64_t>& starts,
                const SampleStartLimits& limits, uint64_t* dataEnd,
                std::vector<std::pair<uint64_t, uint64_t>>* metadata = nullptr) {
  starts.clear();
  if (metadata) metadata->clear();
  if (alignment == 0 || Has(Child(movie, "mvex"))) return false;
  SampleWalk walk(extent, alignment, starts, limits, metadata);
  bool sound = true;
  ForEachChild(movie, [&](const uint8_t* type, ByteView payload) {
    if (std::memcmp(type, "trak", 4) != 0) return true;
    const ByteView table = Child(Child(Child(payload, "mdia"), "minf"), "stbl");
    sound = walk.Track(table, IsMetadataTrack(payload));
    return sound;
  });
  if (dataEnd) *dataEnd = walk.DataEnd();
  return sound && walk.Samples() > 0;
}

}  // namespace

bool CollectAlignedSampleStarts(ByteView movie, uint64_t extent, uint64_t alignment, std::vector<uint64_t>& starts,
                                const SampleStartLimits& limits, std::vector<std::pair<uint64_t, uint64_t>>* metadata) {
  return WalkTracks(movie, extent, alignment, starts, limits, nullptr, metadata);
}

bool SampleDataEnd(ByteView movie, uint64_t& end, const SampleStartLimits& limits) {
  // No start is aligned to 2^62 but 0: the walk only measures.
  std::vector<uint64_t> starts;
  end = 0;
  return WalkTracks(movie, UINT64_MAX, uint64_t(1) << 62, starts, limits, &end);
}

}  // namespace kovra
