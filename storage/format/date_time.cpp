/*
 * Converts between calendar dates, day numbers with 0001-01-01 as day 1, milliseconds of a day and
 * combined timestamps, and between those values and their fixed text forms. Day numbers come from
 * a count of days since 1970-01-01, shifted so that DaysFromCivil(1, 1, 1) maps to 1;
 * FromDayNumber applies the reverse shift. Formatting writes digits by hand into a stack buffer
 * and falls back to snprintf for a year outside 0..9999 or a time outside 0..99 hours. Parsing
 * walks the text with ParseInt, checks ranges, then builds the day number or milliseconds. The Now
 * functions read the local wall clock through LocalNow.
 */
#include "storage/format/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace kv {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's method).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March so that the leap day falls last: January and February belong to the
  // previous year, so 2024-02-10 is reckoned in year 2023.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, so negative years land in the era below
  // rather than rounding toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the March-based year: month 3 maps to 0 and month 2 to 11, and (153 * mp + 2) / 5 gives
  // the days before each such month.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so the result counts days from
  // 1970-01-01.
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil: splits the days into era, year of era and March-based day of year,
// then maps back to a January-based month and year.
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return {int(y + (m <= 2)), int(m), int(d)};
}

// Advances pos over at most `digits` digits and stops at the first non-digit without consuming it;
// exact needs all of them (four digits "202" fails), otherwise one is enough ("7" passes for two).
bool ParseInt(std::string_view s, size_t& pos, size_t digits, int& out, bool exact = true) {
  out = 0;
  size_t start = pos;
  while (pos < s.size() && pos - start < digits && s[pos] >= '0' && s[pos] <= '9')
    out = out * 10 + (s[pos++] - '0');
  return exact ? pos - start == digits : pos > start;
}

std::tm LocalNow(int& ms) {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same `now` as t, so the fraction belongs to the second that
  // localtime_r breaks down.
  ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
           1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

int32_t DayNumber(int year, int month, int day) {
  // Shifts so that 0001-01-01 is day 1; 1899-12-30 gives 693594.
  return int32_t(DaysFromCivil(year, unsigned(month), unsigned(day)) - DaysFromCivil(1, 1, 1) + 1);
}

CivilDate FromDayNumber(int32_t dayNumber) {
  return CivilFromDays(int64_t(dayNumber) - 1 + DaysFromCivil(1, 1, 1));
}

bool ValidDate(int year, int month, int day) {
  // Years 1..9999 with the Gregorian leap rule: 1900 is not a leap year and 2000 is, so 1900-02-29
  // fails.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

namespace {

// Writes `value` as `width` digits; shows and exports format a date for
// every row, so this stays clear of printf.
char* PutDigits(char* p, unsigned value, int width) {
  // Fills from the right; digits beyond width are dropped, so callers check the range first.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = char('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// "yyyy-mm-dd" into p (10 bytes); false for a year outside 0..9999.
bool PutDate(char* p, int32_t dayNumber) {
  CivilDate c = FromDayNumber(dayNumber);
  // Year 0 still prints as 0000; day 0 is 0000-12-31.
  if (c.year < 0 || c.year > 9999) return false;
  p = PutDigits(p, unsigned(c.year), 4);
  *p++ = '-';
  p = PutDigits(p, unsigned(c.month), 2);
  *p++ = '-';
  PutDigits(p, unsigned(c.day), 2);
  return true;
}

// "hh:mm:ss.zzz" into p (12 bytes); false beyond 99 hours or before 0.
bool PutTime(char* p, int32_t ms) {
  // 100 hours is the first value that would need a third hour digit.
  if (ms < 0 || ms >= 100 * 3600000) return false;
  p = PutDigits(p, unsigned(ms / 3600000), 2);
  *p++ = ':';
  p = PutDigits(p, unsigned(ms / 60000 % 60), 2);
  *p++ = ':';
  p = PutDigits(p, unsigned(ms / 1000 % 60), 2);
  *p++ = '.';
  PutDigits(p, unsigned(ms % 1000), 3);
  return true;
}

}  // namespace

std::string FormatDate(int32_t dayNumber) {
  char buf[32];
  if (PutDate(buf, dayNumber)) return std::string(buf, 10);
  CivilDate c = FromDayNumber(dayNumber);
  // Out of range: snprintf prints the year with whatever sign and digit count it needs.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string FormatTime(int32_t ms) {
  char buf[32];
  if (PutTime(buf, ms)) return std::string(buf, 12);
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

std::string FormatTimestamp(double msTotal) {
  int64_t total = int64_t(std::llround(msTotal));
  // C++ division truncates toward zero, so a negative remainder is moved into the previous day: -1
  // ms becomes day -1 at 23:59:59.999.
  int64_t day = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  if (ms < 0) {
    ms += kMsPerDay;
    --day;
  }
  char buf[23];
  // Date and time go straight into their 10- and 12-byte places on either side of the blank at
  // index 10.
  if (day >= INT32_MIN && day <= INT32_MAX && PutDate(buf, int32_t(day)) &&
      PutTime(buf + 11, int32_t(ms))) {
    buf[10] = ' ';
    return std::string(buf, 23);
  }
  return FormatDate(int32_t(day)) + " " + FormatTime(int32_t(ms));
}

std::optional<int32_t> ParseDate(std::string_view s) {
  size_t pos = 0;
  int y, m, d;
  // The year needs exactly four digits; month and day take one or two, so 2024-3-5 parses.
  if (!ParseInt(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!ParseInt(s, pos, 2, m, false) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!ParseInt(s, pos, 2, d, false) || pos != s.size()) return std::nullopt;
  if (!ValidDate(y, m, d)) return std::nullopt;
  return DayNumber(y, m, d);
}

std::optional<int32_t> ParseTime(std::string_view s) {
  size_t pos = 0;
  int h, mi, sec = 0, ms = 0;
  if (!ParseInt(s, pos, 2, h, false) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
  if (!ParseInt(s, pos, 2, mi, false)) return std::nullopt;
  // Seconds and fraction are optional; each is read only while text remains.
  if (pos < s.size()) {
    if (s[pos++] != ':' || !ParseInt(s, pos, 2, sec, false)) return std::nullopt;
    if (pos < s.size()) {
      if (s[pos++] != '.') return std::nullopt;
      size_t start = pos;
      if (!ParseInt(s, pos, 3, ms, false)) return std::nullopt;
      // Scales a short fraction up to milliseconds: .5 becomes 500 and .05 becomes 50.
      for (size_t i = pos - start; i < 3; ++i) ms *= 10;
    }
  }
  // Hours stop at 23, so 24:00 fails, as does any trailing text.
  if (pos != s.size() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return int32_t(((h * 60 + mi) * 60 + sec) * 1000 + ms);
}

std::optional<double> ParseTimestamp(std::string_view s) {
  size_t split = s.find_first_of(" T");
  if (split == std::string_view::npos) {
    // A lone date is midnight of that day; a lone time counts from day 0.
    if (auto d = ParseDate(s)) return double(int64_t(*d) * kMsPerDay);
    if (auto t = ParseTime(s)) return double(*t);
    return std::nullopt;
  }
  auto d = ParseDate(s.substr(0, split));
  auto t = ParseTime(s.substr(split + 1));
  if (!d || !t) return std::nullopt;
  return double(int64_t(*d) * kMsPerDay + *t);
}

int32_t TodayDayNumber() {
  int ms;
  std::tm tm = LocalNow(ms);
  return DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int32_t NowMsOfDay() {
  int ms;
  std::tm tm = LocalNow(ms);
  return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 + ms;
}

double NowTimestamp() {
  int ms;
  std::tm tm = LocalNow(ms);
  int32_t day = DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return double(int64_t(day) * kMsPerDay + ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 +
                ms);
}

double NowDelphiDateTime() {
  // Rebases the day count onto 1899-12-30: noon of day 693595 gives 1.5.
  return NowTimestamp() / double(kMsPerDay) - kDelphiEpochDay;
}

}  // namespace kv
