#pragma once
// Cyclic redundancy checks computed most significant bit first, without reflection or final XOR, as Ogg
// pages (CRC-32, polynomial 04C11DB7, initial 0), MPEG program tables (the same polynomial, initial
// FFFFFFFF) and FLAC frames (CRC-8 polynomial 07, CRC-16 polynomial 8005, initial 0) use them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kovra {

template <typename Value, Value kPolynomial>
class MsbCrc {
 public:
  static constexpr int kBits = int(sizeof(Value) * 8);

  // The check over `bytes` continued from `crc`.
  static Value Update(Value crc, const uint8_t* bytes, size_t count) {
    static const std::array<Value, 256> table = MakeTable();
    for (size_t k = 0; k < count; ++k) {
      if constexpr (kBits == 8) crc = table[uint8_t(crc ^ bytes[k])];
      else crc = Value((crc << 8) ^ table[uint8_t((crc >> (kBits - 8)) ^ bytes[k])]);
    }
    return crc;
  }

 private:
  static std::array<Value, 256> MakeTable() {
    std::array<Value, 256> table{};
    constexpr Value top = Value(Value(1) << (kBits - 1));
    for (uint32_t i = 0; i < 256; ++i) {
      Value r = Value(Value(i) << (kBits - 8));
      for (int k = 0; k < 8; ++k) r = (r & top) ? Value(Value(r << 1) ^ kPolynomial) : Value(r << 1);
      table[i] = r;
    }
    return table;
  }
};

using Crc32Msb = MsbCrc<uint32_t, 0x04C11DB7u>;
using Crc16Flac = MsbCrc<uint16_t, 0x8005>;
using Crc8Flac = MsbCrc<uint8_t, 0x07>;

}  // namespace kovra
