#pragma once
// What a carving pass hands on of the bytes it reads: one call per chunk, with the bytes still in the
// engine's window. A sink may look for structures that are not files (old directory entries, say) in the
// same pass, at no extra read.
#include <cstdint>

namespace kovra {

class IChunkSink {
 public:
  virtual ~IChunkSink() = default;
  // `bytes` holds `sectors` 512-byte sectors of the medium from 512-byte sector `firstSector` on; valid
  // only during the call. Called on the scan worker (or on several at once, when the pass is split among
  // threads: implementations must then serialise what they keep), in no promised order; a range may come
  // more than once. Must not read the device.
  virtual void OnChunkRead(uint64_t firstSector, const uint8_t* bytes, uint64_t sectors) = 0;
};

}  // namespace kovra
