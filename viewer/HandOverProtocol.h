#pragma once
// What the main program and the viewer agree on to hand over one image. Header-only: both programs compile
// it, neither links the other.
//
// The viewer listens on a local server named ViewerServerName(), private to the user: "KovraView" in the
// user's runtime folder ($XDG_RUNTIME_DIR), else "KovraView-<uid>" in the temporary folder. The main
// program connects, sends one path record, and waits for one reply byte: kLoadedReply once the picture is
// shown, kFailedReply once the failure line is. Only then may it delete the file. A connection closed
// without a record is only a check whether a viewer runs.
//
// The path record, kPathRecordSize bytes, little-endian:
//   0    520 bytes  the full path, UTF-16, zero-terminated, at most kMaxRecordPathUnits units
//   520  u64        size of the file in bytes
//   528  u16        1
//   530  u16        1
//   532  u8         length of the path in UTF-16 units, terminator not counted (255 for longer paths,
//                   which the byte cannot hold)
// The viewer reads only the path.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace kovra::handover {

inline constexpr int kPathRecordSize = 533;
inline constexpr int kPathAreaUnits = 260;        // the path area, terminator included
inline constexpr int kMaxRecordPathUnits = 259;
inline constexpr char kLoadedReply = '1';
inline constexpr char kFailedReply = '0';

inline QString ViewerServerName() {
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("KovraView"));
  return QDir::temp().filePath(QStringLiteral("KovraView-%1").arg(::getuid()));
}

// The record for `path` (at most kMaxRecordPathUnits UTF-16 units; a longer path gives an empty array).
inline QByteArray BuildPathRecord(const QString& path, uint64_t size) {
  if (path.size() > kMaxRecordPathUnits) return {};
  QByteArray record(kPathRecordSize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(record.data());
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t unit = path.at(i).unicode();
    out[2 * i] = uint8_t(unit);
    out[2 * i + 1] = uint8_t(unit >> 8);
  }
  for (int i = 0; i < 8; ++i) out[520 + i] = uint8_t(size >> (8 * i));
  out[528] = 1;
  out[530] = 1;
  out[532] = uint8_t(std::min<qsizetype>(path.size(), 255));
  return record;
}

// The path in `record`: the units up to the first zero unit of the path area, or the whole area when it
// holds none. Empty when the record is shorter than the path area.
inline QString PathFromRecord(const QByteArray& record) {
  if (record.size() < kPathAreaUnits * 2) return {};
  const auto* in = reinterpret_cast<const uint8_t*>(record.constData());
  QString path;
  for (int i = 0; i < kPathAreaUnits; ++i) {
    const char16_t unit = char16_t(in[2 * i] | in[2 * i + 1] << 8);
    if (unit == 0) break;
    path.append(QChar(unit));
  }
  return path;
}

}  // namespace kovra::handover
