#include "engine/age.h"

CalendarDate TodayDate;

int32_t DayNumber(CalendarDate date) {
  // The year starts in March, so that the leap day falls at its end.
  int32_t y = date.Year;
  int32_t m = date.Month;
  if (m < 3) {
    y -= 1;
    m += 13;
  } else {
    m += 1;
  }
  // Whole parts of 365.25 x y and 30.6 x m, in integers so that they come out
  // exactly where the product is whole.
  return (1461 * y) / 4 + (306 * m) / 10 + date.Day - 2;
}

int16_t AgeInDays(CalendarDate today, CalendarDate fileDate) {
  int32_t difference = DayNumber(today) - DayNumber(fileDate);
  // A file dated after today is of today: an age limit must never take the
  // newest files, whatever their clock said.
  if (difference < 0) difference = 0;
  return static_cast<int16_t>(static_cast<uint16_t>(difference & 0xFFFF));
}
