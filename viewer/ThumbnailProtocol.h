#pragma once
// What the main program and its picture helper (`picora --thumbnail-server`) say to each other over the
// helper's standard input and output. Header-only: both programs compile it, neither links the other.
//
// Every message is a frame: a u32 payload length (at most kMaxFramePayload), then the payload. All numbers
// are little-endian.
//
// Request (main program -> helper):
//   0  u32  request id, chosen by the main program
//   4  u8   kind: kPictureRequest (an image file, decoded by picora's decoders) or kFrameRequest (a video or
//           audio file: a frame of it and its duration)
//   5  u16  side: the picture is wanted within side x side pixels, kMinSide .. kMaxSide
//   7  ...  the path of the file, UTF-8
// Reply (helper -> main program), one per request, in the order they were sent:
//   0  u32  the request id
//   4  u8   kPictureReply (a picture follows) or kNoPictureReply
//   5  u32  the duration in milliseconds (a video or audio file; 0 when not known)
//   9  u16  width, u16 height: at most side each, both 0 without a picture
//   13 ...  width x height pixels, 4 bytes each (QImage::Format_ARGB32_Premultiplied, in the byte order of
//           a little-endian machine: B, G, R, A), then a UTF-8 line saying why there is no picture
//
// The helper's replies come from a process that decoded untrusted files: ParseReply checks every length
// against the request it answers, and the main program decodes nothing of them but raw pixels.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <optional>

namespace kovra::thumbnails {

inline constexpr const char* kServerArgument = "--thumbnail-server";
inline constexpr uint32_t kMaxFramePayload = 64u << 20;
inline constexpr int kMinSide = 16;
inline constexpr int kMaxSide = 2048;
inline constexpr uint8_t kPictureRequest = 1;
inline constexpr uint8_t kFrameRequest = 2;
inline constexpr uint8_t kPictureReply = 1;
inline constexpr uint8_t kNoPictureReply = 0;
inline constexpr int kRequestHeader = 7;
inline constexpr int kReplyHeader = 13;

struct Request {
  uint32_t m_nId = 0;
  uint8_t m_nKind = kPictureRequest;
  int m_nSide = 0;
  QString m_strPath;
};

struct Reply {
  uint32_t m_nId = 0;
  QImage m_image;            // null without a picture
  uint32_t m_nDurationMs = 0;
  QString m_strWhy;          // why there is no picture
};

inline QByteArray Frame(const QByteArray& payload) {
  QByteArray out(4, '\0');
  qToLittleEndian<uint32_t>(uint32_t(payload.size()), out.data());
  return out + payload;
}

inline QByteArray BuildRequest(const Request& request) {
  QByteArray payload(kRequestHeader, '\0');
  qToLittleEndian<uint32_t>(request.m_nId, payload.data());
  payload[4] = char(request.m_nKind);
  qToLittleEndian<uint16_t>(uint16_t(request.m_nSide), payload.data() + 5);
  return Frame(payload + request.m_strPath.toUtf8());
}

inline std::optional<Request> ParseRequest(const QByteArray& payload) {
  if (payload.size() < kRequestHeader) return std::nullopt;
  Request request;
  request.m_nId = qFromLittleEndian<uint32_t>(payload.constData());
  request.m_nKind = uint8_t(payload[4]);
  request.m_nSide = qFromLittleEndian<uint16_t>(payload.constData() + 5);
  request.m_strPath = QString::fromUtf8(payload.mid(kRequestHeader));
  if ((request.m_nKind != kPictureRequest && request.m_nKind != kFrameRequest) || request.m_nSide < kMinSide ||
      request.m_nSide > kMaxSide || request.m_strPath.isEmpty())
    return std::nullopt;
  return request;
}

// The reply for `id`: `image` (null: none) is scaled within `side` first.
inline QByteArray BuildReply(uint32_t id, QImage image, int side, uint32_t durationMs, const QString& why) {
  if (!image.isNull() && (image.width() > side || image.height() > side))
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (!image.isNull()) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QByteArray payload(kReplyHeader, '\0');
  qToLittleEndian<uint32_t>(id, payload.data());
  payload[4] = char(image.isNull() ? kNoPictureReply : kPictureReply);
  qToLittleEndian<uint32_t>(durationMs, payload.data() + 5);
  if (!image.isNull()) {
    qToLittleEndian<uint16_t>(uint16_t(image.width()), payload.data() + 9);
    qToLittleEndian<uint16_t>(uint16_t(image.height()), payload.data() + 11);
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        char pixel[4];
        qToLittleEndian<uint32_t>(line[x], pixel);
        payload.append(pixel, 4);
      }
    }
  }
  return Frame(payload + why.toUtf8());
}

// The reply in `payload` to a request of `side`: nothing when it breaks the format (the helper is then not
// to be trusted any further).
inline std::optional<Reply> ParseReply(const QByteArray& payload, int side) {
  if (payload.size() < kReplyHeader) return std::nullopt;
  Reply reply;
  reply.m_nId = qFromLittleEndian<uint32_t>(payload.constData());
  const uint8_t status = uint8_t(payload[4]);
  reply.m_nDurationMs = qFromLittleEndian<uint32_t>(payload.constData() + 5);
  const int width = qFromLittleEndian<uint16_t>(payload.constData() + 9);
  const int height = qFromLittleEndian<uint16_t>(payload.constData() + 11);
  qsizetype text = kReplyHeader;
  if (status == kPictureReply) {
    if (width < 1 || height < 1 || width > side || height > side) return std::nullopt;
    const qsizetype pixels = qsizetype(width) * height * 4;
    if (payload.size() - kReplyHeader < pixels) return std::nullopt;
    reply.m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (reply.m_image.isNull()) return std::nullopt;
    const char* in = payload.constData() + kReplyHeader;
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(reply.m_image.scanLine(y));
      for (int x = 0; x < width; ++x, in += 4) line[x] = qFromLittleEndian<uint32_t>(in);
    }
    text += pixels;
  } else if (status != kNoPictureReply || width != 0 || height != 0) {
    return std::nullopt;
  }
  reply.m_strWhy = QString::fromUtf8(payload.mid(text));
  return reply;
}

// Cuts frames out of a byte stream as it arrives.
class CFrameReader {
 public:
  void Append(const QByteArray& bytes) { m_buffer += bytes; }
  // The next whole frame's payload; nothing while it is incomplete. Sets Broken() (and stays so) when a
  // frame claims more than kMaxFramePayload.
  std::optional<QByteArray> Next() {
    if (m_bBroken || m_buffer.size() < 4) return std::nullopt;
    const uint32_t length = qFromLittleEndian<uint32_t>(m_buffer.constData());
    if (length > kMaxFramePayload) {
      m_bBroken = true;
      return std::nullopt;
    }
    if (uint64_t(m_buffer.size()) < 4 + uint64_t(length)) return std::nullopt;
    QByteArray payload = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + length);
    return payload;
  }
  bool Broken() const { return m_bBroken; }
  void Clear() {
    m_buffer.clear();
    m_bBroken = false;
  }

 private:
  QByteArray m_buffer;
  bool m_bBroken = false;
};

}  // namespace kovra::thumbnails
