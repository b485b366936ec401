/*
 * Checks the framing and the message formats that carry thumbnail requests and replies, without
 * starting a process. Built messages go through the parsers and must come back equal. Hand-made
 * replies and altered requests must be refused, and a byte stream must be cut back into its
 * frames.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QtEndian>

#include "viewer/ThumbnailProtocol.h"

namespace kovra::thumbnails {
namespace {

// Drops the four-byte length in front of a frame, since the parsers take the bare payload.
QByteArray PayloadOf(const QByteArray& frame) { return frame.mid(4); }

// Lays a reply out by hand so its fields can contradict each other: id at 0, status at 4, width at
// 9, height at 11, all little-endian. Bytes 5 to 8 stay zero.
QByteArray ReplyBytes(uint32_t id, uint8_t status, uint16_t width, uint16_t height, qsizetype pixelBytes) {
  QByteArray payload(kReplyHeader, '\0');
  qToLittleEndian<uint32_t>(id, payload.data());
  payload[4] = char(status);
  qToLittleEndian<uint16_t>(width, payload.data() + 9);
  qToLittleEndian<uint16_t>(height, payload.data() + 11);
  return payload + QByteArray(pixelBytes, '\x7F');
}

TEST(ThumbnailProtocol, RequestAndReplyRoundTrip) {
  const Request request{7, kFrameRequest, 128, QStringLiteral("/tmp/kovra-pictures-x/item-7.mkv")};
  const std::optional<Request> back = ParseRequest(PayloadOf(BuildRequest(request)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_nId, 7u);
  EXPECT_EQ(back->m_nKind, kFrameRequest);
  EXPECT_EQ(back->m_nSide, 128);
  EXPECT_EQ(back->m_strPath, request.m_strPath);

  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  const std::optional<Reply> reply = ParseReply(PayloadOf(BuildReply(9, wide, 128, 1500, {})), 128);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->m_nId, 9u);
  EXPECT_EQ(reply->m_image.size(), QSize(128, 32));  // scaled within the side, aspect kept
  EXPECT_EQ(qRed(reply->m_image.pixel(5, 5)), 255);
  EXPECT_EQ(reply->m_nDurationMs, 1500u);
  const std::optional<Reply> none = ParseReply(PayloadOf(BuildReply(10, {}, 128, 0, QStringLiteral("damaged"))), 128);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->m_image.isNull());
  EXPECT_EQ(none->m_strWhy, QStringLiteral("damaged"));
}

// The helper decoded untrusted files: a reply that breaks the format in any way is refused as a whole.
TEST(ThumbnailProtocol, BrokenRepliesAndRequestsAreRefused) {
  struct Case {
    const char* m_pszWhat;
    QByteArray m_payload;
  };
  const Case replies[] = {
      {"shorter than its header", ReplyBytes(1, kPictureReply, 2, 2, 16).left(12)},
      {"wider than asked for", ReplyBytes(1, kPictureReply, 129, 2, 129 * 2 * 4)},
      {"taller than asked for", ReplyBytes(1, kPictureReply, 2, 129, 2 * 129 * 4)},
      {"no width", ReplyBytes(1, kPictureReply, 0, 2, 0)},
      {"fewer pixels than it says", ReplyBytes(1, kPictureReply, 100, 100, 100 * 100 * 4 - 1)},
      {"unknown status", ReplyBytes(1, 7, 0, 0, 0)},
      {"size without a picture", ReplyBytes(1, kNoPictureReply, 4, 4, 64)},
  };
  for (const Case& c : replies) EXPECT_FALSE(ParseReply(c.m_payload, 128)) << c.m_pszWhat;
  // The control case: exactly 40000 bytes for 100 x 100 pixels of four bytes pass, while 39999
  // above do not.
  EXPECT_TRUE(ParseReply(ReplyBytes(1, kPictureReply, 100, 100, 100 * 100 * 4), 128));

  QByteArray request = PayloadOf(BuildRequest({1, kPictureRequest, 128, QStringLiteral("/x.jpg")}));
  QByteArray badKind = request, badSide = request;
  badKind[4] = 9;
  qToLittleEndian<uint16_t>(uint16_t(kMaxSide + 1), badSide.data() + 5);
  // Six bytes end inside the side field, which starts at byte 5; a header alone has no path.
  for (const QByteArray& bad : {request.left(6), badKind, badSide, request.left(kRequestHeader)})
    EXPECT_FALSE(ParseRequest(bad));
}

TEST(ThumbnailProtocol, FrameReaderCutsFramesAsTheyArriveAndStopsAtAnOversizedOne) {
  const QByteArray stream = Frame("one") + Frame("") + Frame("three");
  CFrameReader reader;
  std::vector<QByteArray> got;
  // Feeding single bytes makes each length and payload arrive split. The empty frame is complete
  // at its fourth length byte and must come out as an empty payload, not as "nothing yet".
  for (const char byte : stream) {
    reader.Append(QByteArray(1, byte));
    while (std::optional<QByteArray> payload = reader.Next()) got.push_back(*payload);
  }
  EXPECT_EQ(got, (std::vector<QByteArray>{"one", "", "three"}));
  QByteArray huge(4, '\0');
  // One byte over the limit is refused from the length alone, although only four more bytes have
  // arrived. Next() also returns nothing for an incomplete frame, so Broken() tells the two apart.
  qToLittleEndian<uint32_t>(kMaxFramePayload + 1, huge.data());
  reader.Append(huge + "rest");
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.Broken());
}

}  // namespace
}  // namespace kovra::thumbnails
