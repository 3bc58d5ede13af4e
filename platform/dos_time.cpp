// The packed date and time, as DOS packs them; the same on every host.
#include "platform/files.h"

// From the top bit down: 7 bits of years since 1980, 4 month, 5 day, 5 hour, 6 minute, 5 of
// seconds halved. 0x58CF6000 gives 2024-06-15 12:00:00. Nothing is range-checked: month 0 comes
// out as 0.
void UnpackTime(uint32_t packed, DateTime& dateTime) {
  dateTime.Year = static_cast<uint16_t>(1980 + (packed >> 25));
  dateTime.Month = static_cast<uint16_t>((packed >> 21) & 0x0F);
  dateTime.Day = static_cast<uint16_t>((packed >> 16) & 0x1F);
  dateTime.Hour = static_cast<uint16_t>((packed >> 11) & 0x1F);
  dateTime.Minute = static_cast<uint16_t>((packed >> 5) & 0x3F);
  dateTime.Second = static_cast<uint16_t>(2 * (packed & 0x1F));
}

// Odd seconds round down, 59 coming back as 58; year 2108 wraps to 1980.
uint32_t PackTime(const DateTime& dateTime) {
  return (static_cast<uint32_t>((dateTime.Year - 1980) & 0x7F) << 25) |
         (static_cast<uint32_t>(dateTime.Month & 0x0F) << 21) |
         (static_cast<uint32_t>(dateTime.Day & 0x1F) << 16) |
         (static_cast<uint32_t>(dateTime.Hour & 0x1F) << 11) |
         (static_cast<uint32_t>(dateTime.Minute & 0x3F) << 5) |
         (static_cast<uint32_t>(dateTime.Second / 2) & 0x1F);
}
