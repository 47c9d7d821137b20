// Calendar arithmetic for the stored date and time values: DATE is a day
// number with 0001-01-01 as day 1 (1899-12-30 is day 693594), TIME is
// milliseconds since midnight, TIMESTAMP is day number x 86400000 + ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct CivilDate {
  int year, month, day;
};

constexpr int32_t kDelphiEpochDay = 693594;  // day number of 1899-12-30
constexpr int64_t kMsPerDay = 86400000;

int32_t DayNumber(int year, int month, int day);
CivilDate FromDayNumber(int32_t dayNumber);
bool ValidDate(int year, int month, int day);

// Text forms used by tools and literals: "yyyy-mm-dd", "hh:mm:ss.zzz" and
// "yyyy-mm-dd hh:mm:ss.zzz".
std::string FormatDate(int32_t dayNumber);
std::string FormatTime(int32_t msOfDay);
std::string FormatTimestamp(double msTotal);
std::optional<int32_t> ParseDate(std::string_view s);
// Accepts hh:mm, hh:mm:ss and hh:mm:ss.zzz.
std::optional<int32_t> ParseTime(std::string_view s);
// Accepts a date, a date and a time separated by a blank or 'T', or a time.
std::optional<double> ParseTimestamp(std::string_view s);

// The current local date and time.
int32_t TodayDayNumber();
int32_t NowMsOfDay();
double NowTimestamp();
// The day-count date-time (days since 1899-12-30 with a day fraction).
double NowDelphiDateTime();

}  // namespace kv
