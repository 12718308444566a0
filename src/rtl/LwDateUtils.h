// Date-time values as the message layers use them: a TDateTime is a count of
// days since 30 December 1899, with the time of day as the fraction, in local
// time. 0 means "no date". Before 1899-12-30 the value is negative and its
// fraction still counts forward from midnight (-1.25 is 29 Dec 1899 06:00).
#pragma once

namespace lw {

using TDateTime = double;

// Year 1..9999, month 1..12, a day that exists in that month; false otherwise.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept;
// Hour 0..23, minute 0..59, second 0..59, millisecond 0..999; false otherwise.
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) noexcept;
// As above, raising EConvertError for an invalid date or time.
[[nodiscard]] TDateTime EncodeDate(int year, int month, int day);
[[nodiscard]] TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date (whole days) plus a time of day (a fraction), honouring the sign rule above.
[[nodiscard]] TDateTime CombineDateTime(TDateTime date, TDateTime time) noexcept;

// The parts of a value, rounded to the millisecond.
void DecodeDate(TDateTime value, int& year, int& month, int& day) noexcept;
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept;
// 1 = Sunday .. 7 = Saturday.
[[nodiscard]] int DayOfWeek(TDateTime value) noexcept;

}  // namespace lw
