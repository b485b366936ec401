#pragma once
// The program's size texts: the result list's columns, and one definition of KB, MB and GB (1024, 1024^2
// and 1024^3 bytes) for every other size the program shows.
#include <cstdint>

#include <QDate>
#include <QLocale>
#include <QString>

#include "core/NodeDetails.h"
#include "core/ResultNode.h"

namespace kovra {

// "0 KB" for 0 bytes; otherwise (size + 1024) / 1024 whole kilobytes, with the locale's digit grouping
// ("1,025 KB" for 1 MiB under a locale that groups with commas).
QString SizeKBText(uint64_t size, const QLocale& locale = QLocale());

// A size with two decimals in the largest unit it exceeds: GB above 1 GB, MB above 1 MB, else KB, computed
// in single precision ("608.73 KB", "1024.00 MB" for exactly 1 GB).
struct ScaledSize {
  float m_fValue;
  int m_nUnit;  // 0 KB, 1 MB, 2 GB
};
ScaledSize ScaleSize(uint64_t bytes);
QString SizeText(uint64_t bytes);

// A condition as the item list and the filters name it: "Good", "Damaged", "Partly overwritten"...; "Not
// known" for Unknown.
QString ConditionText(ECondition condition);

// The day a file's Modified column shows: its full modification time when known (a carved photo's capture
// time, a file system's own time), else its MS-DOS date; invalid when it has none.
QDate ModifiedDateOf(const ResultNode& node);
// That day as "%m/%d/%y" (the MS-DOS date as DosDateText shows it); empty when there is none.
QString ModifiedText(const ResultNode& node);

// An MS-DOS date as "%m/%d/%y" ("07/04/21"); empty for 0 and for a date whose month or day is out of range.
QString DosDateText(uint16_t date);

// The node's modification (or, with `created`, creation) time as shown: "%m/%d/%y", and with `withTime`
// " HH:mm:ss" behind it; a UTC time in this machine's local time, a wall-clock one as written. From the
// node's details when the scan kept its times, else the date its record keeps.
QString NodeTimeText(const ResultNode& node, bool created, bool withTime);
// The same moment for sorting: later is larger; 0 when there is none.
qint64 NodeTimeKey(const ResultNode& node, bool created);
// The tooltip of a node's name: the name and, where the scan found it, the first sector of its data.
QString NodeNameTip(const ResultNode& node);

}  // namespace kovra
