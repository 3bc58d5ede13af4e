// File age in days: whole days between today's date and a file's date, by
// the calendar formula of 365.25-day years and 30.6-day months counted from
// March. Only calendar dates count, never the time of day.
#pragma once

#include <cstdint>

struct CalendarDate {
  uint16_t Year;   // in full, 1994
  uint16_t Month;
  uint16_t Day;
};

// The day number of a date; only differences of day numbers mean anything.
// Dates are not validated: month 0, day 0 and months 13 to 15 go through the
// formula as they stand.
int32_t DayNumber(CalendarDate date);
// The age of a file dated `fileDate` on `today`: the difference of the day
// numbers, as a 16-bit signed number (the low 16 bits). A file dated in the
// future is 0 days old.
int16_t AgeInDays(CalendarDate today, CalendarDate fileDate);

// The date at start; the age rule and the log summary read it. Written by the
// run sequence, once.
extern CalendarDate TodayDate;
