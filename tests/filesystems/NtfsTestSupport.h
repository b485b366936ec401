/*
 * Makes synthetic MFT records and turns reader results into values a test can compare. The builder
 * queues finished attributes in call order, and only Build places them in a record, so their total
 * plus header and end marker must fit the record size. StandardInfo and FileName produce values to
 * pass to Resident. On the reading side, CollectFsPaths gives nodes by path, ReadNtfsBytes
 * collects a node's data and Sha256Hex reduces it to a digest. The collected node pointers belong
 * to the tree, which must outlive the map.
 */
#pragma once
// Test helpers for the NTFS reader: a builder of file records (fix-ups applied as the file system writes
// them), SHA-256 for comparing recovered files, and walking and reading what the MFT walk found.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra::test {

// Builds one MFT record of `size` bytes (update sequence at 0x30, record number at 0x2C).
class NtfsRecordBuilder {
 public:
  // The size must be a multiple of 512, because Build works in whole 512-byte blocks.
  explicit NtfsRecordBuilder(uint32_t size = 1024) : m_nSize(size) {}

  // A resident attribute; returns its offset in the record.
  NtfsRecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value, std::u16string name = {},
                              uint16_t id = 0) {
    const uint32_t nameBytes = uint32_t(name.size() * 2);
    // The name follows the 0x18-byte header and the value starts at the next multiple of 8: a
    // three-character name ends at 30, so the value starts at 32.
    const uint32_t valueOffset = Align8(0x18 + nameBytes);
    std::vector<uint8_t> a(Align8(valueOffset + value.size()), 0);
    Header(a, type, 0, name, 0x18, id);
    // This is the exact value length, while the length in the header includes the padding that
    // aligns the next attribute.
    StoreLE32(a.data() + 0x10, uint32_t(value.size()));
    StoreLE16(a.data() + 0x14, uint16_t(valueOffset));
    std::copy(value.begin(), value.end(), a.begin() + valueOffset);
    m_attributes.push_back(a);
    return *this;
  }

  // A non-resident attribute with the given mapping pairs (terminator included by the caller).
  NtfsRecordBuilder& NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t startVcn, uint64_t lastVcn,
                                 uint64_t dataSize, uint16_t flags = 0, uint16_t compressionUnit = 0,
                                 std::u16string name = {}, uint16_t id = 0) {
    const uint32_t nameBytes = uint32_t(name.size() * 2);
    const uint32_t pairsOffset = Align8(0x40 + nameBytes);
    std::vector<uint8_t> a(Align8(pairsOffset + pairs.size()), 0);
    Header(a, type, 1, name, 0x40, id);
    StoreLE16(a.data() + 0x0C, flags);
    StoreLE64(a.data() + 0x10, startVcn);
    // The last cluster number is inclusive, hence the + 1 in the allocated size below, which
    // assumes 4096-byte clusters: a lastVcn of 15 gives 65536.
    StoreLE64(a.data() + 0x18, lastVcn);
    StoreLE16(a.data() + 0x20, uint16_t(pairsOffset));
    StoreLE16(a.data() + 0x22, compressionUnit);
    StoreLE64(a.data() + 0x28, (lastVcn + 1) * 4096);
    StoreLE64(a.data() + 0x30, dataSize);
    // The initialized size equals the data size, so no part of the stream counts as an unwritten
    // tail.
    StoreLE64(a.data() + 0x38, dataSize);
    std::copy(pairs.begin(), pairs.end(), a.begin() + pairsOffset);
    m_attributes.push_back(a);
    return *this;
  }

  // Raw bytes appended as an attribute (for damaged headers).
  NtfsRecordBuilder& Raw(const std::vector<uint8_t>& bytes) {
    // Nothing is padded or corrected here, so the next attribute starts right where these bytes
    // end.
    m_attributes.push_back(bytes);
    return *this;
  }

  // The record with fix-ups applied: each 512-byte block ends with the update sequence number.
  std::vector<uint8_t> Build(uint32_t number, uint16_t flags = 1, uint64_t baseReference = 0,
                             uint16_t usn = 0x0007) const {
    std::vector<uint8_t> r(m_nSize, 0);
    std::copy_n("FILE", 4, r.begin());
    // One entry holds the sequence number and one more serves each block: 1024 bytes need 3
    // entries. They end at 0x30 + 6 = 54, so the first attribute goes at 56.
    const uint16_t usaCount = uint16_t(m_nSize / 512 + 1);
    StoreLE16(&r[0x04], 0x30);
    StoreLE16(&r[0x06], usaCount);
    StoreLE16(&r[0x10], 1);
    const uint32_t first = Align8(0x30 + 2 * usaCount);
    StoreLE16(&r[0x14], uint16_t(first));
    StoreLE16(&r[0x16], flags);
    StoreLE64(&r[0x20], baseReference);
    StoreLE32(&r[0x2C], number);
    uint32_t off = first;
    for (const auto& a : m_attributes) {
      std::copy(a.begin(), a.end(), r.begin() + off);
      off += uint32_t(a.size());
    }
    // The end marker is four bytes, but eight are counted so that the used size stays a multiple
    // of 8.
    StoreLE32(&r[off], 0xFFFFFFFF);
    off += 8;
    StoreLE32(&r[0x18], off);
    StoreLE32(&r[0x1C], m_nSize);
    StoreLE16(&r[0x30], usn);
    // This has to come last: the true final two bytes of each block move into the array before the
    // sequence number replaces them, and a later write to a tail would be lost when the fix-ups
    // are undone. For k = 1 the bytes at 510 go to 0x32.
    for (uint32_t k = 1; k < usaCount; ++k) {
      uint8_t* tail = &r[k * 512 - 2];
      r[0x30 + 2 * k] = tail[0];
      r[0x30 + 2 * k + 1] = tail[1];
      StoreLE16(tail, usn);
    }
    return r;
  }

 private:
  static uint32_t Align8(uint64_t v) { return uint32_t((v + 7) & ~uint64_t(7)); }
  static void Header(std::vector<uint8_t>& a, uint32_t type, uint8_t nonResident, const std::u16string& name,
                     uint32_t nameOffset, uint16_t id) {
    StoreLE32(a.data(), type);
    // The stored length is the vector's size, so callers must allocate the padded attribute before
    // calling Header.
    StoreLE32(a.data() + 4, uint32_t(a.size()));
    a[8] = nonResident;
    a[9] = uint8_t(name.size());
    StoreLE16(a.data() + 0x0A, uint16_t(name.empty() ? 0 : nameOffset));
    StoreLE16(a.data() + 0x0E, id);
    for (size_t i = 0; i < name.size(); ++i) StoreLE16(a.data() + nameOffset + 2 * i, uint16_t(name[i]));
  }

  uint32_t m_nSize;
  // Build only reads this list, so one builder can produce several records with different numbers
  // or flags.
  std::vector<std::vector<uint8_t>> m_attributes;
};

// A $STANDARD_INFORMATION value with the given FILETIMEs.
inline std::vector<uint8_t> StandardInfo(uint64_t created = 0, uint64_t modified = 0) {
  std::vector<uint8_t> v(0x48, 0);
  StoreLE64(v.data(), created);
  StoreLE64(v.data() + 8, modified);
  return v;
}

// A $FILE_NAME value.
inline std::vector<uint8_t> FileName(uint64_t parent, const std::u16string& name, uint8_t nameSpace = 1) {
  // The fixed part is 0x42 bytes; the times and sizes between the parent reference and the name
  // length stay zero.
  std::vector<uint8_t> v(0x42 + name.size() * 2, 0);
  StoreLE64(v.data(), parent);
  v[0x40] = uint8_t(name.size());
  v[0x41] = nameSpace;
  for (size_t i = 0; i < name.size(); ++i) StoreLE16(v.data() + 0x42 + 2 * i, uint16_t(name[i]));
  return v;
}

// SHA-256 of `data`, as lower-case hex.
inline std::string Sha256Hex(const std::vector<uint8_t>& data) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
      0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
      0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
      0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
      0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
      0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
      0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> m(data);
  const uint64_t bits = uint64_t(data.size()) * 8;
  // Padding adds 0x80, zeros up to 56 modulo 64, then the bit count as eight big-endian bytes.
  // Three bytes of input fill one block, while 56 bytes no longer leave room for the count and
  // take two.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(&m[off + 4 * i]);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable is copied on before it is overwritten, and e takes the
      // old d before d changes.
      hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h) {
    // Starting from the top four bits keeps leading zeros, so the digest is always 64 characters.
    for (int i = 28; i >= 0; i -= 4) out += hex[(v >> i) & 0xF];
  }
  return out;
}

// Every node below `folder` by its path ("Photos/2023/IMG_0002.JPG").
inline void CollectFsPaths(const FsNode* folder, const std::string& prefix, std::map<std::string, const FsNode*>& out) {
  // An explicit stack replaces recursion, so deep folders do not use up the call stack. The
  // starting folder itself is not listed, and a non-empty prefix must bring its own slash.
  std::vector<std::pair<const FsNode*, std::string>> pending{{folder, prefix}};
  while (!pending.empty()) {
    // The entry is copied out, since pop_back destroys the original and pushing subfolders may
    // reallocate the vector.
    auto [f, base] = pending.back();
    pending.pop_back();
    for (const FsNode* c = f->m_pFirstChild; c; c = c->m_pNextSibling) {
      const std::string path = base + Utf16ToUtf8(c->Name());
      // Nodes that share a path overwrite one another, so the map can hold fewer entries than the
      // tree has nodes.
      out[path] = c;
      if (c->IsFolder()) pending.emplace_back(c, path + "/");
    }
  }
}

// The bytes ReadNtfsFile writes for `node`; its result in `*result`.
inline std::vector<uint8_t> ReadNtfsBytes(NIMB_CDiskDrive& drive, const FsNode& node, int* result = nullptr) {
  std::vector<uint8_t> bytes;
  const int r = ReadNtfsFile(drive, node.m_nRecordSector, node.m_nSize,
                             [&bytes](const uint8_t* d, size_t n) {
                               // Data may arrive in several pieces, so each is appended; returning
                               // true lets the copy go on.
                               bytes.insert(bytes.end(), d, d + n);
                               return true;
                             },
                             nullptr);
  // The bytes are returned whatever the result, so a caller that cares about partial data must
  // pass a result pointer.
  if (result) *result = r;
  return bytes;
}

}  // namespace kovra::test
