#pragma once
// MPEG transport streams: 188-byte packets ("ts"), or 192-byte packets whose 4-byte arrival timestamp
// precedes each packet ("m2ts", as cameras and discs write them). A stream is found where a run of packets
// keeps the sync byte 0x47 and its first packet begins a program table: the program association table, or
// the service description table that some writers put first, with a program association table among the
// first packets; each table's CRC-32 checks. The file ends at the last whole packet of the run.
#include "core/BaseScanner.h"

namespace kovra {

class CTransportStreamScanner : public CBaseScanner {
 public:
  static constexpr uint32_t kPlainPacket = 188;
  static constexpr uint32_t kTimestampedPacket = 192;
  static constexpr uint64_t kMinPackets = 4;    // a shorter run is not taken for a stream
  static constexpr uint64_t kPatWithin = 4;     // packets in which the association table must come

  // `packetBytes`: kPlainPacket or kTimestampedPacket.
  explicit CTransportStreamScanner(uint32_t packetBytes);
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override;
  void CandidateFifthBytes(std::bitset<256>& bytes) const override;

  // Does the 188-byte packet `packet` begin a program table section with table id `tableId` whose CRC-32
  // checks?
  static bool CarriesTable(const uint8_t* packet, uint8_t tableId);

 private:
  uint32_t SyncOffset() const { return m_nPacketBytes - kPlainPacket; }
  // The number of packets from the file's start that keep the sync byte, up to the end of the medium.
  uint64_t CountPackets();

  uint32_t m_nPacketBytes;
};

class CTSScanner final : public CTransportStreamScanner {
 public:
  CTSScanner() : CTransportStreamScanner(kPlainPacket) {}
};

class CM2TSScanner final : public CTransportStreamScanner {
 public:
  CM2TSScanner() : CTransportStreamScanner(kTimestampedPacket) {}
};

}  // namespace kovra
