#pragma once
// The texts of the result list's columns.
#include <cstdint>

#include <QLocale>
#include <QString>

namespace kovra {

// "0 KB" for 0 bytes; otherwise (size + 1024) / 1024 whole kilobytes, with the locale's digit grouping
// ("1,025 KB" for 1 MiB under a locale that groups with commas).
QString SizeKBText(uint64_t size, const QLocale& locale = QLocale());

// An MS-DOS date as "%m/%d/%y" ("07/04/21"); empty for 0 and for a date whose month or day is out of range.
QString DosDateText(uint16_t date);

}  // namespace kovra
