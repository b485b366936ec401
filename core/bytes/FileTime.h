#pragma once
// File-system time stamps as 100-ns units since 1601-01-01 (the unit NTFS keeps, and NodeTimes holds), and
// the civil date and time they stand for. Pure arithmetic on the proleptic Gregorian calendar: no time
// zones are looked up here. 0 stands for "not known" throughout.
#include <cstdint>
#include <string>

namespace kovra {

constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

struct CivilTime {
  int64_t m_nYear = 0;
  unsigned m_nMonth = 0;   // 1..12
  unsigned m_nDay = 0;     // 1..31
  unsigned m_nHour = 0;
  unsigned m_nMinute = 0;
  unsigned m_nSecond = 0;
  uint32_t m_nTicks = 0;   // 100-ns units within the second
};

// The file time of a civil date and time; 0 when a field is out of its range (31 February included) or
// the moment lies before 1601.
uint64_t FileTimeFromCivil(const CivilTime& civil);
// The civil date and time of a file time.
CivilTime CivilFromFileTime(uint64_t fileTime);

// An MS-DOS date and time (FAT, and the low 32 bits of an exFAT stamp: seconds in 2 s steps) plus the
// 10 ms units (0..199) that FAT's creation field and exFAT's increments add. 0 when the date is 0 or any
// field is out of range (a time of 0 is midnight).
uint64_t DosStampToFileTime(uint16_t date, uint16_t time, uint8_t tenMs = 0);

// An exFAT time stamp (date in the high, time in the low 16 bits), its 10 ms increment and its UTC offset
// byte (bit 7 set: bits 0..6 are a signed count of 15-minute steps east of UTC). With a valid offset the
// result is UTC and `*utc` is set; otherwise it is the wall-clock time as written and `*utc` is cleared.
uint64_t ExFatStampToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset, bool* utc);

// The moment as seconds since 1970-01-01 (the file time read as UTC).
int64_t FileTimeToUnixSeconds(uint64_t fileTime);

// "YYYY-MM-DD HH:MM:SS" (whole seconds); "-" for 0.
std::string FileTimeText(uint64_t fileTime);
// ISO 8601, "YYYY-MM-DDTHH:MM:SS", with ".ff" when the hundredths are not zero, and "Z" when `utc`.
std::string FileTimeIso(uint64_t fileTime, bool utc);

}  // namespace kovra
