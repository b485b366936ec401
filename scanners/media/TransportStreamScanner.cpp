/*
 * Finds MPEG transport streams in two packet layouts, chosen by the packet size given at
 * construction. A header matches when the sync bytes recur through the sector and the first packet
 * carries an intact program association or service description table. Measuring then requires an
 * association table near the start and counts packets until a sync byte is missing. SyncOffset
 * ties the steps together, since every packet is read from its sync byte on.
 */
#include "scanners/media/TransportStreamScanner.h"

#include <algorithm>
#include <vector>

#include "scanners/media/MsbCrc.h"

namespace kovra {
namespace {

constexpr uint8_t kSync = 0x47;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kSdtPid = 0x0011;
constexpr uint8_t kPatTable = 0x00;
constexpr uint8_t kSdtTable = 0x42;

// The packet identifier has 13 bits; the mask drops the three flags above them, so bytes 40 11
// give 0x0011.
uint16_t PacketPid(const uint8_t* packet) { return uint16_t(((packet[1] & 0x1F) << 8) | packet[2]); }

}  // namespace

CTransportStreamScanner::CTransportStreamScanner(uint32_t packetBytes) : m_nPacketBytes(packetBytes) {
  if (packetBytes == kPlainPacket) SetSignature({kSync});
}

// In the larger layout other bytes precede the sync byte, so the first byte may be anything and
// the fifth is the one to test.
void CTransportStreamScanner::CandidateFirstBytes(std::bitset<256>& bytes) const {
  if (m_nPacketBytes == kPlainPacket) bytes.set(kSync);
  else bytes.set();
}

void CTransportStreamScanner::CandidateFifthBytes(std::bitset<256>& bytes) const {
  if (m_nPacketBytes == kPlainPacket) bytes.set();
  else bytes.set(kSync);
}

bool CTransportStreamScanner::CarriesTable(const uint8_t* packet, uint8_t tableId) {
  // No transport error, the start of a section, a payload without adaptation field.
  if (packet[0] != kSync || (packet[1] & 0x80) || !(packet[1] & 0x40) || ((packet[3] >> 4) & 3) != 1) return false;
  // The pointer field can lead beyond the packet, so the offset is checked before the table's
  // bytes are read.
  const uint32_t at = 5 + packet[4];  // after the pointer field
  if (at + 3 > kPlainPacket || packet[at] != tableId || !(packet[at + 1] & 0x80)) return false;
  // The 12-bit length counts what follows it: at least five header bytes and the four of the CRC.
  // A length of 13 makes a section of 16 bytes, which must fit in this one packet.
  const uint32_t length = ((packet[at + 1] & 0x0F) << 8) | packet[at + 2];
  if (length < 9 || at + 3 + length > kPlainPacket) return false;
  // Over the whole section with its CRC the check comes out zero.
  return Crc32Msb::Update(0xFFFFFFFFu, packet + at, 3 + length) == 0;
}

int CTransportStreamScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  const uint8_t* first = sector + SyncOffset();
  // One sync byte is weak evidence, so each one due in this sector must be present.
  for (uint32_t at = SyncOffset(); at < kSectorBytes; at += m_nPacketBytes)
    if (sector[at] != kSync) return 0;
  const uint16_t pid = PacketPid(first);
  if (!(first[1] & 0x40) || (pid != kPatPid && pid != kSdtPid)) return 0;
  if (!CarriesTable(first, pid == kPatPid ? kPatTable : kSdtTable)) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

// Gives the number of leading packets with a sync byte in place, or 0 on cancel. A partial packet
// at the end of the medium is not counted.
uint64_t CTransportStreamScanner::CountPackets() {
  constexpr uint64_t kPerBlock = 128;
  std::vector<uint8_t> scratch(kPerBlock * m_nPacketBytes);
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  const uint64_t available = MediumBytes() > startByte ? (MediumBytes() - startByte) / m_nPacketBytes : 0;
  for (uint64_t done = 0; done < available;) {
    if (CancelRequested()) return 0;
    const uint64_t n = std::min(kPerBlock, available - done);
    const uint8_t* bytes = MapFileBytes(done * m_nPacketBytes, size_t(n * m_nPacketBytes), scratch.data());
    // A block that cannot be had ends the count at the blocks before it.
    if (!bytes) return done;
    for (uint64_t k = 0; k < n; ++k)
      if (bytes[k * m_nPacketBytes + SyncOffset()] != kSync) return done + k;
    done += n;
  }
  return available;
}

int CTransportStreamScanner::MeasureFile(const uint8_t*) {
  // A program association table among the first packets.
  bool pat = false;
  uint8_t packet[kPlainPacket];
  // The header may have matched on a service description table alone, so the association table is
  // still looked for here.
  for (uint64_t k = 0; k < kPatWithin && !pat; ++k) {
    if (!ReadFileBytes(k * m_nPacketBytes + SyncOffset(), packet, sizeof packet)) return 0;
    pat = PacketPid(packet) == kPatPid && CarriesTable(packet, kPatTable);
  }
  if (!pat) return 0;
  const uint64_t packets = CountPackets();
  if (packets < kMinPackets) return 0;
  SetMeasuredSize(packets * m_nPacketBytes, m_nPacketBytes == kPlainPacket ? u"ts" : u"m2ts");
  // Each packet's sync byte is confirmed by the next packet's but the last: a newer file that begins inside
  // the last packet ends the stream there.
  m_bStatedLength = true;
  // With 1000 packets of 188 bytes and a sync offset of 0, the last packet starts at 187812 and
  // the file's own range ends at 187813, just past its sync byte.
  m_nStatedFrom = (packets - 1) * m_nPacketBytes;
  m_ownRanges.assign(1, {0, m_nStatedFrom + SyncOffset() + 1});
  return 1;
}

}  // namespace kovra
