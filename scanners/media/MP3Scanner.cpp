#include "scanners/media/MP3Scanner.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/Endian.h"
#include "scanners/media/AACScanner.h"
#include "scanners/media/Id3Tag.h"

namespace kovra {
namespace {

// Bitrates in kbit/s by bitrate index 1 to 14.
constexpr uint16_t kBitrateV1[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
constexpr uint16_t kBitrateV2[2][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},        // Layers II and III
};
constexpr uint32_t kRateV1[3] = {44100, 48000, 32000};
constexpr uint32_t kRateV2[3] = {22050, 24000, 16000};
constexpr uint32_t kRateV25[3] = {11025, 12000, 8000};

bool IsBareFrameStart(const uint8_t* s) {
  return s[0] == 0xFF && (s[1] == 0xFB || s[1] == 0xF3 || s[1] == 0xE3 || s[1] == 0xFD || s[1] == 0xFA);
}

}  // namespace

CMP3Scanner::CMP3Scanner() { SetSignature({'I', 'D', '3'}); }

int64_t CMP3Scanner::FrameLength(uint32_t header, uint32_t previous) {
  if ((header >> 21) != 0x7FF || (header >> 8) == 0xFFFFFF) return -1;
  const uint32_t version = (header >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  const uint32_t layer = (header >> 17) & 3;    // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  const uint32_t bitrateIndex = (header >> 12) & 15;
  const uint32_t rateIndex = (header >> 10) & 3;
  const uint32_t padding = (header >> 9) & 1;
  if (bitrateIndex == 0 || bitrateIndex == 15) return previous;
  if (rateIndex == 3 || version == 1 || layer == 0) return -1;

  const bool mpeg1 = version == 3;
  const uint32_t layerRow = 3 - layer;  // 0 Layer I, 1 Layer II, 2 Layer III
  const uint64_t bitrate = mpeg1 ? kBitrateV1[layerRow][bitrateIndex - 1]
                                 : kBitrateV2[layerRow == 0 ? 0 : 1][bitrateIndex - 1];
  const uint64_t rate = mpeg1 ? kRateV1[rateIndex] : version == 2 ? kRateV2[rateIndex] : kRateV25[rateIndex];
  if (layerRow == 0) return int64_t((12000 * bitrate / rate + padding) * 4);
  const uint64_t factor = (layerRow == 2 && !mpeg1) ? 72000 : 144000;
  return int64_t(factor * bitrate / rate + padding);
}

int CMP3Scanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) && !IsBareFrameStart(sector)) return 0;
  m_strExtension = u"mp3";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CMP3Scanner::MeasureFile(const uint8_t* sector) {
  return SectorStartsWithSignature(sector) ? MeasureTagged(sector) : MeasureBare(sector);
}

void CMP3Scanner::Accept(uint64_t size) {
  m_nFileSize = size;
  m_nEndSector = m_nStartSector + size / kSectorBytes;
  m_strExtension = u"mp3";
}

bool CMP3Scanner::HasTrailerAt(uint64_t offset) {
  uint8_t tag[3];
  return ReadFileBytes(offset, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
}

bool CMP3Scanner::FramesChainAt(uint64_t offset, int count) {
  uint32_t previous = m_nLastFrameLength;
  for (int k = 0; k < count; ++k) {
    uint32_t header = 0;
    if (!LoadFileBE32(offset, header)) return false;
    const int64_t length = FrameLength(header, previous);
    if (length <= 0) return false;
    previous = uint32_t(length);
    offset += uint64_t(length);
  }
  return true;
}

uint64_t CMP3Scanner::ResyncAfter(uint64_t offset) {
  // The next place within two frame lengths where kResyncFrames sound frames follow one another.
  const uint64_t window = std::min<uint64_t>(kResyncWindow, 2 * uint64_t(std::max<uint32_t>(m_nLastFrameLength, 1)));
  for (uint64_t k = 1; k < window; ++k) {
    uint8_t byte = 0;
    if (!LoadFileU8(offset + k, byte)) return 0;
    if (byte == 0xFF && FramesChainAt(offset + k, kResyncFrames)) return offset + k;
  }
  return 0;
}

CMP3Scanner::Walk CMP3Scanner::WalkFrames(uint64_t offset, bool honourCancel, uint64_t& end) {
  uint64_t sound = 0;  // frames walked since the start or the last bad header
  for (int resyncs = 0;;) {
    if (honourCancel && CancelRequested()) return Walk::kCancelled;
    uint32_t header = 0;
    if (!LoadFileBE32(offset, header)) break;  // a header cut off by the end of the medium
    const int64_t length = FrameLength(header, m_nLastFrameLength);
    if (length < 0) {
      // A bad header after a run of sound frames: one damaged frame, passed over where sound frames
      // follow within two frame lengths; otherwise the stream ends at it (other data that begins with FF).
      if (sound < kSoundFramesBeforeBad) return Walk::kInvalid;
      const uint64_t next = resyncs < kMaxResyncs ? ResyncAfter(offset) : 0;
      if (next == 0) break;
      ++resyncs;
      sound = 0;
      offset = next;
      continue;
    }
    if (length == 0) break;
    ++sound;
    m_nLastFrameLength = uint32_t(length);
    offset += uint64_t(length);
    uint8_t next = 0;
    if (!LoadFileU8(offset, next) || next != 0xFF) break;
  }
  end = offset;
  return Walk::kEnded;
}

int CMP3Scanner::MeasureBare(const uint8_t* sector) {
  if (std::memcmp(sector + 13, "Xing", 4) == 0) {
    Accept(LoadBE32(sector + 25));
    return 1;
  }
  uint64_t end = 0;
  if (WalkFrames(0, false, end) != Walk::kEnded) return 0;
  if (end < kBareMinimum) return 0;
  // An ID3v1 block right after the last frame is the stream's own.
  Accept(HasTrailerAt(end) ? end + kTrailerBytes : end);
  return 1;
}

int CMP3Scanner::MeasureTagged(const uint8_t* sector) {
  if ((sector[3] != 3 && sector[3] != 4) || sector[4] != 0) return 0;
  // A tag in front of FLAC or of AAC in ADTS frames is theirs.
  uint8_t audio[7];
  uint32_t format = 0;
  if (const uint64_t tag = Id3v2TagLength(sector); tag && ReadFileBytes(tag, audio, sizeof audio) &&
      (std::memcmp(audio, "fLaC", 4) == 0 || CAACScanner::FrameLength(audio, format) != 0))
    return 0;

  // Search byte by byte for FF FB or FF F3, up to 10 MiB into the file, from the end of the tag: what the tag
  // holds (a cover picture) is no frame.
  const uint64_t searchEnd = kSearchSectors * kSectorBytes;
  uint64_t from = std::max<uint64_t>(5, Id3v2TagLength(sector));
  for (;;) {
    uint64_t candidate = 0;
    bool found = false;
    uint8_t buffer[kSectorBytes];
    uint8_t previous = 0;
    for (uint64_t sectorOffset = from / kSectorBytes * kSectorBytes; sectorOffset < searchEnd && !found;
         sectorOffset += kSectorBytes) {
      if (CancelRequested()) return 0;
      // The last sector of the medium may be short.
      const uint64_t fileStart = m_nStartSector * kSectorBytes;
      const uint64_t medium = MediumBytes();
      if (medium <= fileStart + sectorOffset) return 0;
      const uint64_t n = std::min<uint64_t>(kSectorBytes, medium - fileStart - sectorOffset);
      if (!ReadFileBytes(sectorOffset, buffer, n)) return 0;
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = sectorOffset + i;
        if (at > from && previous == 0xFF && (buffer[i] == 0xFB || buffer[i] == 0xF3)) {
          candidate = at - 1;
          found = true;
          break;
        }
        previous = at >= from ? buffer[i] : 0;
      }
    }
    if (!found) return 0;

    // "Xing", "Info" or a mixture of their letters at +36.
    uint8_t letters[4] = {};
    ReadFileBytes(candidate + 36, letters, 4);
    if (letters[0] == 'X' || letters[0] == 'I') {
      const bool fits = (letters[1] == 'i' || letters[1] == 'n') && (letters[2] == 'n' || letters[2] == 'f') &&
                        (letters[3] == 'g' || letters[3] == 'o');
      if (!fits) {
        from = candidate + 1;
        continue;
      }
      uint32_t byteCount = 0;
      if (!LoadFileBE32(candidate + 48, byteCount)) return 0;
      uint64_t size = candidate + byteCount;
      if (HasTrailerAt(size)) size += kTrailerBytes;
      Accept(size);
      return 1;
    }

    uint64_t end = 0;
    if (WalkFrames(candidate, true, end) != Walk::kEnded) return 0;
    if (HasTrailerAt(end)) {
      Accept(end + kTrailerBytes);
      return 1;
    }
    if (end < kTaggedMinimum) return 0;
    Accept(end);
    return 1;
  }
}

}  // namespace kovra
