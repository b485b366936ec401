// LZNT1 decompression into an output of a size the input chooses (first two bytes, up to 64 KiB), held in
// a buffer of exactly that size so that any write past it is caught.
#include <cstdint>
#include <memory>

#include "filesystems/ntfs/Lznt1.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kovra;
  if (size < 2) return -1;
  const size_t outSize = LoadLE16(data) + 1;
  auto out = std::make_unique<uint8_t[]>(outSize);
  const Lznt1Result r = Lznt1Decompress(ByteView(data + 2, size - 2), out.get(), outSize);
  if (r.m_nProduced > outSize) fuzz::Fail("LZNT1 produced more than the output holds");
  return 0;
}
