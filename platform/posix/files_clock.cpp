// The clock, and host modification times as DOS packs them.
#include <ctime>

#include "platform/posix/drives.h"
#include "platform/files.h"

namespace {

// 1 January 1980, 00:00:00. The year is an offset from 1980, but month and day count from 1, so
// the earliest stamp is not zero.
constexpr uint32_t EarliestPacked = (0u << 25) | (1u << 21) | (1u << 16);
// 31 December 2107, 23:59:58: seconds are stored halved, so 29 stands for 58.
constexpr uint32_t LatestPacked = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

}  // namespace

uint32_t PackHostTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  // The conversion fails when the year does not fit tm_year; the sign of the seconds then tells
  // which end to clamp to.
  if (::localtime_r(&t, &local) == nullptr) return seconds < 0 ? EarliestPacked : LatestPacked;
  int year = local.tm_year + 1900;
  if (year < 1980) return EarliestPacked;
  if (year > 2107) return LatestPacked;
  // tm_mon counts from 0, so January becomes 1; a leap second (60) is folded into 59.
  DateTime stamp{static_cast<uint16_t>(year), static_cast<uint16_t>(local.tm_mon + 1),
                 static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
                 static_cast<uint16_t>(local.tm_min),
                 static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec)};
  return PackTime(stamp);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  year = static_cast<uint16_t>(local.tm_year + 1900);
  month = static_cast<uint16_t>(local.tm_mon + 1);
  day = static_cast<uint16_t>(local.tm_mday);
  dayOfWeek = static_cast<uint16_t>(local.tm_wday);  // 0 = Sunday, as DOS counts
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  hour = static_cast<uint16_t>(local.tm_hour);
  minute = static_cast<uint16_t>(local.tm_min);
  second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Truncates to whole hundredths: 999999999 nanoseconds give 99, so the result never reaches 100.
  hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
}
