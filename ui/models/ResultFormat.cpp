#include "ui/models/ResultFormat.h"

namespace kovra {

QString SizeKBText(uint64_t size, const QLocale& locale) {
  if (size == 0) return QStringLiteral("0 KB");
  const uint64_t kb = size / 1024 + 1;  // (size + 1024) / 1024 without overflow
  return locale.toString(qulonglong(kb)) + QStringLiteral(" KB");
}

QString DosDateText(uint16_t date) {
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  if (date == 0 || day == 0 || month == 0 || month > 12) return {};
  return QString::asprintf("%02d/%02d/%02d", month, day, year % 100);
}

}  // namespace kovra
