/*
 * Turns a node's sizes, times and condition into texts, dates and sort keys. Times come from the
 * node's details where these hold them, and otherwise from the packed MS-DOS dates in the node
 * itself. DetailsTime makes that choice for both NodeTimeText and NodeTimeKey, so a shown moment
 * and its sort key share one source. ModifiedDateOf and ModifiedText choose for themselves and
 * take a details time only from 1970 on.
 */
#include "ui/models/ResultFormat.h"

#include <QDateTime>

#include "core/NodeDetails.h"
#include "core/bytes/FileTime.h"

namespace kovra {

QString SizeKBText(uint64_t size, const QLocale& locale) {
  if (size == 0) return QStringLiteral("0 KB");
  // An exact multiple goes up as well: 1023 bytes give 1 KB, 1024 give 2 KB.
  const uint64_t kb = size / 1024 + 1;  // (size + 1024) / 1024 without overflow
  return locale.toString(qulonglong(kb)) + QStringLiteral(" KB");
}

ScaledSize ScaleSize(uint64_t bytes) {
  const float g = float(bytes) / float(1ull << 30);
  const float m = float(bytes) / float(1ull << 20);
  const float k = float(bytes) / float(1ull << 10);
  // Strictly above, and after rounding to float: 2^30 + 1 bytes round to exactly 1.0 and stay in
  // megabytes.
  if (g > 1.0f) return {g, 2};
  if (m > 1.0f) return {m, 1};
  return {k, 0};
}

QString SizeText(uint64_t bytes) {
  const ScaledSize size = ScaleSize(bytes);
  const char* const units[] = {"KB", "MB", "GB"};
  return QString::asprintf("%.2f %s", double(size.m_fValue), units[size.m_nUnit]);
}

QString ConditionText(ECondition condition) {
  if (condition == ECondition::Unknown) return QStringLiteral("Not known");
  QString name = QString::fromLatin1(ConditionName(condition));
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

QDate ModifiedDateOf(const ResultNode& node) {
  // The lower limit keeps the unsigned subtraction below from wrapping round for a time before
  // 1970.
  if (const NodeDetails* details = FindNodeDetails(node); details && details->m_times.m_nModified >= kFileTimeUnixEpoch) {
    const int64_t seconds = int64_t((details->m_times.m_nModified - kFileTimeUnixEpoch) / 10'000'000);
    // A wall-clock time is read as UTC only to keep its day as written; converting it to the local
    // zone could move it to a neighbouring day.
    const QDateTime when = details->m_times.m_bLocal ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                                                      : QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    return when.date();
  }
  const uint16_t date = node.m_nModifiedDate;
  // Day in bits 0 to 4, month in bits 5 to 8, years since 1980 above them: 0x52E4 gives 4, 7 and
  // 41, so 4 July 2021.
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  return date == 0 ? QDate() : QDate(year, month, day);
}

QString ModifiedText(const ResultNode& node) {
  const NodeDetails* details = FindNodeDetails(node);
  if (!details || details->m_times.m_nModified < kFileTimeUnixEpoch) return DosDateText(node.m_nModifiedDate);
  return ModifiedDateOf(node).toString(QStringLiteral("MM/dd/yy"));
}

QString DosDateText(uint16_t date) {
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  if (date == 0 || day == 0 || month == 0 || month > 12) return {};
  return QString::asprintf("%02d/%02d/%02d", month, day, year % 100);
}

namespace {

// Whether the node's details hold its times, and the moment asked for (invalid when that one is unknown).
bool DetailsTime(const ResultNode& node, bool created, QDateTime& when) {
  const NodeDetails* details = FindNodeDetails(node);
  if (!details) return false;
  const NodeTimes& t = details->m_times;
  // Details without a single time count as none, so the callers fall back on the node's MS-DOS
  // dates.
  if (!t.m_nCreated && !t.m_nModified && !t.m_nAccessed) return false;
  const uint64_t value = created ? t.m_nCreated : t.m_nModified;
  if (!value) {
    // Still returns true: when another time is known, the missing one shows as empty and is not
    // replaced by the MS-DOS date.
    when = {};
  } else if (!t.m_bLocal) {
    when = QDateTime::fromSecsSinceEpoch(FileTimeToUnixSeconds(value), Qt::UTC).toLocalTime();
  } else {
    const CivilTime c = CivilFromFileTime(value);
    when = QDateTime(QDate(int(c.m_nYear), int(c.m_nMonth), int(c.m_nDay)),
                     QTime(int(c.m_nHour), int(c.m_nMinute), int(c.m_nSecond)));
  }
  return true;
}

}  // namespace

QString NodeTimeText(const ResultNode& node, bool created, bool withTime) {
  QDateTime when;
  if (!DetailsTime(node, created, when)) return DosDateText(created ? node.m_nCreatedDate : node.m_nModifiedDate);
  if (!when.isValid()) return {};
  return when.toString(withTime ? QStringLiteral("MM/dd/yy HH:mm:ss") : QStringLiteral("MM/dd/yy"));
}

qint64 NodeTimeKey(const ResultNode& node, bool created) {
  QDateTime when;
  if (!DetailsTime(node, created, when)) {
    const uint16_t date = created ? node.m_nCreatedDate : node.m_nModifiedDate;
    // The packed number grows with the calendar because the year is in its top bits and the day in
    // its lowest.
    return date ? qint64(date) * 86400 : 0;  // a scan saved without times: its dates, in the same order
  }
  return when.isValid() ? when.toSecsSinceEpoch() : 0;
}

QString NodeNameTip(const ResultNode& node) {
  QString tip = QStringView(node.Name()).toString();
  const NodeDetails* details = FindNodeDetails(node);
  if (details && details->m_nDataSector != kNoDataSector)
    tip += QStringLiteral("\nFirst sector: %1").arg(qulonglong(details->m_nDataSector));
  if (details && !details->m_strOriginalPath.empty())
    tip += QStringLiteral("\nOriginal path: %1").arg(QStringView(details->m_strOriginalPath).toString());
  return tip;
}

}  // namespace kovra
