/*
 * Converts between calendar dates, packed DOS and exFAT stamps, Unix seconds and 64-bit counts of
 * 100 ns ticks since 1601, and formats such counts as text. Both directions go through a day
 * number relative to 1970, shifted by the days between 1601 and 1970. The stamp decoders only
 * unpack bits and leave range checks to the civil conversion, whose 0 for an impossible date
 * passes through them to the caller.
 */
#include "core/bytes/FileTime.h"

#include <cstdio>

namespace kovra {
namespace {

constexpr uint64_t kTicksPerDay = 86400 * kFileTimeTicksPerSecond;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day comes last and month lengths follow one formula.
  // 1970-01-01 becomes year 1969, day 306, and the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil, by the same March-based years in 400-year eras of 146097 days. Day 0
// gives era 4, year 369 of it and day 306, which is 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // The adjustment rounds towards minus infinity, so the day within the era is never negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

uint64_t FileTimeFromCivil(const CivilTime& c) {
  // The month is checked before DaysInMonth uses it as an array index. The upper year limit keeps
  // the tick count within a signed 64-bit value, which the exFAT shift relies on.
  if (c.m_nYear < 1601 || c.m_nYear > 30000 || c.m_nMonth < 1 || c.m_nMonth > 12 || c.m_nDay < 1 ||
      c.m_nDay > DaysInMonth(c.m_nYear, c.m_nMonth) || c.m_nHour > 23 || c.m_nMinute > 59 || c.m_nSecond > 59 ||
      c.m_nTicks >= kFileTimeTicksPerSecond)
    return 0;
  const int64_t days = DaysFromCivil(c.m_nYear, c.m_nMonth, c.m_nDay) + kDaysFrom1601To1970;
  const uint64_t seconds = uint64_t(c.m_nHour) * 3600 + c.m_nMinute * 60 + c.m_nSecond;
  return uint64_t(days) * kTicksPerDay + seconds * kFileTimeTicksPerSecond + c.m_nTicks;
}

CivilTime CivilFromFileTime(uint64_t fileTime) {
  CivilTime c;
  CivilFromDays(int64_t(fileTime / kTicksPerDay) - kDaysFrom1601To1970, c.m_nYear, c.m_nMonth, c.m_nDay);
  const uint64_t inDay = fileTime % kTicksPerDay;
  const uint64_t seconds = inDay / kFileTimeTicksPerSecond;
  c.m_nHour = unsigned(seconds / 3600);
  c.m_nMinute = unsigned(seconds / 60 % 60);
  c.m_nSecond = unsigned(seconds % 60);
  c.m_nTicks = uint32_t(inDay % kFileTimeTicksPerSecond);
  return c;
}

uint64_t DosStampToFileTime(uint16_t date, uint16_t time, uint8_t tenMs) {
  if (date == 0 || tenMs > 199) return 0;
  CivilTime c;
  // Date 0x5821 unpacks to year 44, month 1, day 1: 2024-01-01.
  c.m_nYear = 1980 + (date >> 9);
  c.m_nMonth = (date >> 5) & 0x0F;
  c.m_nDay = date & 0x1F;
  c.m_nHour = time >> 11;
  c.m_nMinute = (time >> 5) & 0x3F;
  // DOS time counts in steps of two seconds; tenMs supplies the odd second and the fraction. 150
  // adds one second and 5,000,000 ticks.
  c.m_nSecond = (time & 0x1F) * 2 + tenMs / 100;
  c.m_nTicks = uint32_t(tenMs % 100) * 100000;
  return FileTimeFromCivil(c);
}

uint64_t ExFatStampToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset, bool* utc) {
  const uint64_t wall = DosStampToFileTime(uint16_t(stamp >> 16), uint16_t(stamp), tenMs);
  const bool valid = (utcOffset & 0x80) != 0;
  if (utc) *utc = valid && wall != 0;
  if (!valid || wall == 0) return wall;
  // Bits 0..6: a 7-bit two's complement count of 15-minute steps; local = UTC + offset.
  const int steps = (utcOffset & 0x40) ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
  const int64_t shift = int64_t(steps) * 15 * 60 * int64_t(kFileTimeTicksPerSecond);
  if (shift > 0 && uint64_t(shift) >= wall) return 0;
  return uint64_t(int64_t(wall) - shift);
}

int64_t FileTimeToUnixSeconds(uint64_t fileTime) {
  // Times before 1970 come out negative.
  return int64_t(fileTime / kFileTimeTicksPerSecond) - kDaysFrom1601To1970 * 86400;
}

std::string FileTimeText(uint64_t fileTime) {
  if (fileTime == 0) return "-";
  const CivilTime c = CivilFromFileTime(fileTime);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", (long long)c.m_nYear, c.m_nMonth, c.m_nDay,
                c.m_nHour, c.m_nMinute, c.m_nSecond);
  return text;
}

std::string FileTimeIso(uint64_t fileTime, bool utc) {
  const CivilTime c = CivilFromFileTime(fileTime);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", (long long)c.m_nYear, c.m_nMonth,
                        c.m_nDay, c.m_nHour, c.m_nMinute, c.m_nSecond);
  // Hundredths are the finest step a DOS stamp carries; smaller parts are cut off, and a zero
  // fraction is not printed.
  const unsigned hundredths = c.m_nTicks / 100000;
  if (hundredths) n += std::snprintf(text + n, sizeof text - size_t(n), ".%02u", hundredths);
  if (utc) std::snprintf(text + n, sizeof text - size_t(n), "Z");
  return text;
}

}  // namespace kovra
