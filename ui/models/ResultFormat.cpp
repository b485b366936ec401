#include "ui/models/ResultFormat.h"

namespace kovra {

QString SizeKBText(uint64_t size, const QLocale& locale) {
  if (size == 0) return QStringLiteral("0 KB");
  const uint64_t kb = size / 1024 + 1;  // (size + 1024) / 1024 without overflow
  return locale.toString(qulonglong(kb)) + QStringLiteral(" KB");
}

ScaledSize ScaleSize(uint64_t bytes) {
  const float g = float(bytes) / float(1ull << 30);
  const float m = float(bytes) / float(1ull << 20);
  const float k = float(bytes) / float(1ull << 10);
  if (g > 1.0f) return {g, 2};
  if (m > 1.0f) return {m, 1};
  return {k, 0};
}

QString SizeText(uint64_t bytes) {
  const ScaledSize size = ScaleSize(bytes);
  const char* const units[] = {"KB", "MB", "GB"};
  return QString::asprintf("%.2f %s", double(size.m_fValue), units[size.m_nUnit]);
}

QString DosDateText(uint16_t date) {
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  if (date == 0 || day == 0 || month == 0 || month > 12) return {};
  return QString::asprintf("%02d/%02d/%02d", month, day, year % 100);
}

}  // namespace kovra
