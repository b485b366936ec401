#pragma once
// The program's size texts: the result list's columns, and one definition of KB, MB and GB (1024, 1024^2
// and 1024^3 bytes) for every other size the program shows.
#include <cstdint>

#include <QLocale>
#include <QString>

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

// An MS-DOS date as "%m/%d/%y" ("07/04/21"); empty for 0 and for a date whose month or day is out of range.
QString DosDateText(uint16_t date);

}  // namespace kovra
