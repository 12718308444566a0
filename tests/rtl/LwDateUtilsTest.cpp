/*
 * Checks that a date is a count of days from 30 December 1899 with the time of day as its
 * fraction. A table is encoded and decoded again, values out of range must be refused, and the
 * last test covers rounding, carry and negative days.
 */
#include "rtl/LwDateUtils.h"

#include <gtest/gtest.h>

#include "rtl/LwSysUtils.h"

namespace lw {
namespace {

TEST(LwDateUtils, EncodesAndDecodesAroundTheEpoch)
{
    struct Case {
        const char* name;
        int year, month, day;
        double value;
        int dayOfWeek;
    };
    const Case cases[] = {
        {"day zero", 1899, 12, 30, 0, 7},
        {"day before", 1899, 12, 29, -1, 6},
        {"leap day 1900 does not exist, 1 March", 1900, 3, 1, 61, 5},
        {"leap day 2000", 2000, 2, 29, 36585, 3},
        {"3 June 2003", 2003, 6, 3, 37775, 3},
        {"first year", 1, 1, 1, -693593, 2},
        {"last day", 9999, 12, 31, 2958465, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 123, so an encode that returned true without storing a value would be
        // noticed.
        TDateTime v = 123;
        ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, v));
        EXPECT_EQ(v, c.value);
        int y = 0, m = 0, d = 0;
        DecodeDate(v, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day);
        // Sunday counts as 1: day zero was a Saturday and gives 7, the day before it 6.
        EXPECT_EQ(DayOfWeek(v), c.dayOfWeek);
    }
}

TEST(LwDateUtils, RejectsInvalidDatesAndTimes)
{
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2003, 0, 1, v));
    EXPECT_FALSE(TryEncodeDate(2003, 4, 31, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    EXPECT_THROW((void)EncodeDate(2003, 13, 1), EConvertError);
}

TEST(LwDateUtils, TimeOfDayRoundsToTheMillisecondAndCarries)
{
    const TDateTime t = CombineDateTime(EncodeDate(2003, 6, 3), EncodeTime(14, 5, 9, 0));
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(t, h, m, s, ms);
    EXPECT_EQ(h * 10000 + m * 100 + s, 140509);
    EXPECT_EQ(ms, 0);

    // Half a millisecond before midnight rounds up into the next day.
    const TDateTime almost = EncodeDate(2003, 6, 3) + (86400000.0 - 0.4) / 86400000.0;
    // 86399999.6 ms round to 86400000, a whole day, so the date must carry along with the clock;
    // otherwise the moment would read as 3 June 0:00, a day early.
    int y = 0, mo = 0, d = 0;
    DecodeDate(almost, y, mo, d);
    DecodeTime(almost, h, m, s, ms);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(h + m + s + ms, 0);

    // Before the epoch the fraction still counts forward from midnight.
    const TDateTime before = CombineDateTime(-1, EncodeTime(6, 0, 0, 0));
    // A quarter day is taken away from a negative date, -1 - 0.25, and decoding uses the size of
    // the fraction: 0.25 * 24 = 6.
    EXPECT_EQ(before, -1.25);
    DecodeTime(before, h, m, s, ms);
    EXPECT_EQ(h, 6);
}

}  // namespace
}  // namespace lw
