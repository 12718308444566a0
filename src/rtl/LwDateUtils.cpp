/*
 * Converts between calendar dates, times of day and the day-count value TDateTime. Encoding checks
 * the ranges, counts days from 0001-01-01 and shifts the count to the TDateTime origin. The
 * decoding functions and DayOfWeek first split a value into whole days and milliseconds with
 * SplitValue; DecodeDate then undoes the shift and walks the Gregorian cycles back to year, month
 * and day. No state is shared.
 */
#include "rtl/LwDateUtils.h"

#include <cmath>
#include <cstdint>

#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

constexpr std::int64_t kMSecsPerDay = 86400000;
// DaysFromCivil(1899, 12, 30): day 0 of TDateTime.
constexpr std::int64_t kEpochShift = 693593;

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month must be 1..12, as it indexes the table; TryEncodeDate tests the month before it calls
// this.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 0001-01-01 (day 0) in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    const std::int64_t y = year - 1;
    // For 1899-12-30, y is 1898: 692770 + 474 - 18 + 4 = 693230. The months before December add
    // 334 and the day adds 29, which gives 693593, the value of kEpochShift.
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day)
{
    // Days since 0001-01-01 -> year, month, day (Gregorian cycles of 400/100/4/1 years).
    std::int64_t n400 = days / 146097;
    days %= 146097;
    std::int64_t n100 = days / 36524;
    // The last day of a 400-year cycle has index 146096, and 146096 / 36524 is 4, though the cycle
    // has only centuries 0..3. Without the cap, 31 December 400 would fall into year 401.
    if (n100 == 4) n100 = 3;
    days -= n100 * 36524;
    const std::int64_t n4 = days / 1461;
    days %= 1461;
    std::int64_t n1 = days / 365;
    // The same for the leap day at the end of a four-year cycle: 1460 / 365 is 4.
    if (n1 == 4) n1 = 3;
    days -= n1 * 365;
    year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    month = 1;
    while (days >= DaysInMonth(year, month)) {
        days -= DaysInMonth(year, month);
        ++month;
    }
    day = static_cast<int>(days) + 1;
}

// Whole days (signed, 1899-12-30 = 0) and the milliseconds of the day.
void SplitValue(TDateTime value, std::int64_t& days, std::int64_t& msecs)
{
    days = static_cast<std::int64_t>(std::trunc(value));
    // The fraction is taken by size, so -1.25 gives day -1 and 21600000 ms, which is 06:00.
    msecs = std::llround(std::fabs(value - std::trunc(value)) * static_cast<double>(kMSecsPerDay));
    // Rounding can fill up the day: 2.9999999999 gives 86400000 ms, which becomes day 3 at 0 ms.
    if (msecs >= kMSecsPerDay) {
        msecs -= kMSecsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    out = static_cast<TDateTime>(DaysFromCivil(year, month, day) - kEpochShift);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) noexcept
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The largest sum, 23:59:59.999, is 86399999, so it fits an int and the result stays below 1.
    const std::int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    out = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime v = 0;
    if (!TryEncodeTime(hour, minute, second, msec, v)) throw EConvertError("Invalid argument to time encode");
    return v;
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) noexcept
{
    // Date -1 with time 0.25 must give -1.25; adding would give -0.75, which lies on day 0.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept
{
    std::int64_t days = 0;
    std::int64_t msecs = 0;
    SplitValue(value, days, msecs);
    const std::int64_t civil = days + kEpochShift;
    // Days before 0001-01-01 come back as 0, 0, 0, since CivilFromDays needs a count that isn't
    // negative.
    if (civil < 0) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(civil, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept
{
    std::int64_t days = 0;
    std::int64_t ms = 0;
    SplitValue(value, days, ms);
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime value) noexcept
{
    std::int64_t days = 0;
    std::int64_t msecs = 0;
    SplitValue(value, days, msecs);
    // 1899-12-30 (day 0) was a Saturday.
    const std::int64_t dow = ((days + 6) % 7 + 7) % 7;  // 0 = Sunday
    // The remainder of a negative number is negative in C++, so 7 is added before the second % 7.
    // Day -7 gives -1, then 6, and returns 7, a Saturday like day 0.
    return static_cast<int>(dow) + 1;
}

}  // namespace lw
