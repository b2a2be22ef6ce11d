/*
 * Checks the calendar, validation, arithmetic, clock and time zone conversions of DateTime and
 * DateTimeOffset. Moments are counted in ticks, ten million to the second, from the first day of
 * year 1. Errors are compared as text through ErrorOf, which gives "no error" when the call
 * returns normally. The time zone and the clock are state of the whole process, so tests change
 * them through guard objects that put them back at the end of a scope. Such tests must not run at
 * the same time on several threads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <functional>
#include <optional>
#include <string>

#include "core/support/DateTime.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/ErrorText.h"

using namespace Vorn::Pagewright;

namespace {

using Vorn::Pagewright::Testing::ErrorOf;

// Runs the test under a given TZ and restores the previous one afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = getenv("TZ");
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // has changed the variable.
        if (old) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; without it, conversions could go on using the
        // previous zone.
        tzset();
    }
    // A variable that was not set before is removed, not set to an empty text, because the C
    // library treats the two differently.
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> old_;
};

// Restores the system clock however the test ends.
struct ScopedClock {
    // The clock stands still: each call returns the same ticks, so exact comparisons with the
    // current time are possible.
    explicit ScopedClock(int64_t ticks) {
        DateTime::SetClockForTesting([ticks] { return ticks; });
    }
    // This goes back to the system clock, not to a clock set earlier, so an inner guard would also
    // end the effect of an outer one.
    ~ScopedClock() { DateTime::SetClockForTesting(nullptr); }
};

// In this POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs
// from the last Sunday of March at 2:00 to the last Sunday of October at 3:00 local time. A rule
// written out like this needs no time zone database.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC, with summer time from the second Sunday of March to the first Sunday of
// November, both changes at 2:00 local time.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

}  // namespace

// Each row is checked in both directions, from components to ticks and back. In the last row the
// components stop at 999 milliseconds, and as a millisecond has 10000 ticks, that is 9999 below
// the greatest value.
TEST(SupportDateTime, ComponentsAndTicks) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
        int64_t ticks;
        DayOfWeek dow;
        int dayOfYear;
    } cases[] = {
        {1, 1, 1, 0, 0, 0, 0, 0, DayOfWeek::Monday, 1},
        {1970, 1, 1, 0, 0, 0, 0, DateTime::UnixEpochTicks, DayOfWeek::Thursday, 1},
        {2000, 2, 29, 0, 0, 0, 0, 630873792000000000, DayOfWeek::Tuesday, 60},
        {2024, 1, 31, 12, 0, 0, 0, 638422992000000000, DayOfWeek::Wednesday, 31},
        {2024, 12, 31, 23, 59, 59, 999, 638712863999990000, DayOfWeek::Tuesday, 366},
        {2023, 12, 31, 0, 0, 0, 0, 638395776000000000, DayOfWeek::Sunday, 365},
        {9999, 12, 31, 23, 59, 59, 999, DateTime::MaxTicks - 9999, DayOfWeek::Friday, 365},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DateTime d(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, DateTimeKind::Utc);
        EXPECT_EQ(d.Ticks(), c.ticks) << "case " << i;
        EXPECT_EQ(d.Kind(), DateTimeKind::Utc) << "case " << i;
        // Built from ticks alone, so its kind is Unspecified, unlike the value above.
        DateTime back(c.ticks);
        EXPECT_EQ(back.Year(), c.y) << "case " << i;
        EXPECT_EQ(back.Month(), c.mo) << "case " << i;
        EXPECT_EQ(back.Day(), c.d) << "case " << i;
        EXPECT_EQ(back.Hour(), c.h) << "case " << i;
        EXPECT_EQ(back.Minute(), c.mi) << "case " << i;
        EXPECT_EQ(back.Second(), c.s) << "case " << i;
        EXPECT_EQ(back.Millisecond(), c.ms) << "case " << i;
        EXPECT_EQ(back.DayOfWeek(), c.dow) << "case " << i;
        EXPECT_EQ(back.DayOfYear(), c.dayOfYear) << "case " << i;
        EXPECT_EQ(back.Kind(), DateTimeKind::Unspecified) << "case " << i;
    }
    DateTime max(DateTime::MaxTicks);
    // One tick less than a full second of 10000000 ticks.
    EXPECT_EQ(max.SubsecondTicks(), 9999999);
    EXPECT_EQ(max.Date(), DateTime(9999, 12, 31));
    EXPECT_EQ(max.TimeOfDayTicks(), DateTime::TicksPerDay - 1);
}

// Keeps its own year, month and day, steps them by one day at a time and compares them with what
// GetDate derives from the ticks. That covers all 3652059 days from year 1 to year 9999.
TEST(SupportDateTime, EveryDayOfTheCalendarFollowsTheDayBefore) {
    int y = 1, m = 1, d = 1;
    // Day numbers start at 0, so this is the number of the last day and the loop includes it.
    int64_t lastDay = DateTime::MaxTicks / DateTime::TicksPerDay;
    for (int64_t n = 0; n <= lastDay; ++n) {
        int gy, gm, gd;
        DateTime(n * DateTime::TicksPerDay).GetDate(gy, gm, gd);
        // An assertion that stops the test: after one wrong day the rest could report millions of
        // failures.
        ASSERT_TRUE(gy == y && gm == m && gd == d) << "day " << n << ": " << gy << "-" << gm << "-"
                                                   << gd << " expected " << y << "-" << m << "-" << d;
        // The month lengths are written out here so that DaysInMonth is checked against something
        // other than itself; only the leap year decision comes from DateTime.
        int len = m == 2 ? (DateTime::IsLeapYear(y) ? 29 : 28)
                         : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
        ASSERT_EQ(DateTime::DaysInMonth(y, m), len);
        if (++d > len) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    // The last step went from 31 December 9999 to 1 January 10000, which shows that the range ends
    // exactly with a year.
    EXPECT_EQ(y, 10000);
}

TEST(SupportDateTime, ValidationOfComponents) {
    const std::string date =
        "ArgumentOutOfRangeException: Year, Month, and Day parameters describe an "
        "un-representable DateTime.";
    const std::string time =
        "ArgumentOutOfRangeException: Hour, Minute, and Second parameters describe an "
        "un-representable DateTime.";
    const std::string ms =
        "ArgumentOutOfRangeException: Valid values are between 0 and 999, inclusive. (Parameter "
        "'millisecond')";
    // The leap day rows cover the century rule: 1900 is divisible by 100 but not by 400 and has no
    // 29 February, while 2000 has one. The other rows go just past either end of a component's
    // range.
    struct Case {
        int y, mo, d, h, mi, s, ms;
        std::string error;
    } cases[] = {
        {2024, 2, 29, 0, 0, 0, 0, "no error"},
        {2023, 2, 29, 0, 0, 0, 0, date},
        {1900, 2, 29, 0, 0, 0, 0, date},
        {2000, 2, 29, 0, 0, 0, 0, "no error"},
        {2024, 4, 31, 0, 0, 0, 0, date},
        {2024, 0, 1, 0, 0, 0, 0, date},
        {2024, 13, 1, 0, 0, 0, 0, date},
        {2024, 1, 0, 0, 0, 0, 0, date},
        {2024, 1, 32, 0, 0, 0, 0, date},
        {0, 1, 1, 0, 0, 0, 0, date},
        {10000, 1, 1, 0, 0, 0, 0, date},
        {-1, 1, 1, 0, 0, 0, 0, date},
        {2024, 1, 1, 24, 0, 0, 0, time},
        {2024, 1, 1, 0, 60, 0, 0, time},
        {2024, 1, 1, 0, 0, 60, 0, time},
        {2024, 1, 1, -1, 0, 0, 0, time},
        {2024, 1, 1, 0, 0, 0, 1000, ms},
        {2024, 1, 1, 0, 0, 0, -1, ms},
        {2024, 13, 1, 24, 0, 0, 0, date},  // the date is checked first
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ErrorOf([&] { DateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms); }), c.error)
            << "case " << i;
        // TryCreate must accept exactly the rows the constructor accepts, giving an empty result
        // where the constructor throws.
        EXPECT_EQ(DateTime::TryCreate(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms).has_value(),
                  c.error == "no error")
            << "case " << i;
    }
    const std::string ticks =
        "ArgumentOutOfRangeException: Ticks must be between DateTime.MinValue.Ticks and "
        "DateTime.MaxValue.Ticks. (Parameter 'ticks')";
    // The valid ticks are 0 to MaxTicks inclusive; this and the next check lie one step outside
    // each end.
    EXPECT_EQ(ErrorOf([] { DateTime(-1); }), ticks);
    EXPECT_EQ(ErrorOf([] { DateTime(DateTime::MaxTicks + 1); }), ticks);
    EXPECT_EQ(ErrorOf([] { DateTime::DaysInMonth(2024, 13); }),
              "ArgumentOutOfRangeException: Month must be between one and twelve. (Parameter "
              "'month')");
    // The cast produces a value outside the enumeration, which the constructor has to refuse at
    // run time.
    EXPECT_EQ(ErrorOf([] { DateTime(1, static_cast<DateTimeKind>(7)); }),
              "ArgumentException: Invalid DateTimeKind value. (Parameter 'kind')");
}

TEST(SupportDateTime, Arithmetic) {
    const std::string overflow =
        "ArgumentOutOfRangeException: The added or subtracted value results in an "
        "un-representable DateTime. (Parameter 'value')";
    // The last second of a month with 31 days, so that one second more changes the month and
    // adding months has to shorten the day.
    DateTime d(2024, 1, 31, 23, 59, 59, DateTimeKind::Local);
    EXPECT_EQ(d.AddSeconds(1), DateTime(2024, 2, 1));
    EXPECT_EQ(d.AddSeconds(1).Kind(), DateTimeKind::Local);
    EXPECT_EQ(d.AddDays(-31), DateTime(2023, 12, 31, 23, 59, 59));
    // 366 days and not 365, because the span contains 29 February 2024.
    EXPECT_EQ(d.AddHours(24 * 366), DateTime(2025, 1, 31, 23, 59, 59));
    // One minute on is 0:00:59 on 1 February; a millisecond less is 0:00:58.999.
    EXPECT_EQ(d.AddMinutes(1).AddMilliseconds(-1).Millisecond(), 999);
    EXPECT_EQ(d.AddTicks(7).SubsecondTicks(), 7);
    // The day is cut to the length of the target month and does not run over into the next one: 31
    // January becomes 29 February in 2024, 30 November two months back, and 28 February in 2025.
    EXPECT_EQ(d.AddMonths(1), DateTime(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(d.AddMonths(-2), DateTime(2023, 11, 30, 23, 59, 59));
    EXPECT_EQ(d.AddMonths(13), DateTime(2025, 2, 28, 23, 59, 59));
    EXPECT_EQ(DateTime(2024, 2, 29).AddYears(1), DateTime(2025, 2, 28));
    EXPECT_EQ(DateTime(2024, 2, 29).AddYears(-4), DateTime(2020, 2, 29));
    EXPECT_EQ(DateTime(DateTime::MaxTicks).AddTicks(-DateTime::MaxTicks), DateTime());
    EXPECT_EQ(ErrorOf([] { DateTime(DateTime::MaxTicks).AddTicks(1); }), overflow);
    EXPECT_EQ(ErrorOf([] { DateTime().AddTicks(-1); }), overflow);
    EXPECT_EQ(ErrorOf([] { DateTime().AddTicks(INT64_MIN); }), overflow);
    // The plain sum of these two does not fit in 64 bits, so the range has to be decided without
    // relying on a wrapped result. The same holds for the next two checks, where the conversion to
    // ticks would already overflow.
    EXPECT_EQ(ErrorOf([] { DateTime(DateTime::MaxTicks).AddTicks(INT64_MAX); }), overflow);
    EXPECT_EQ(ErrorOf([] { DateTime().AddDays(INT64_MAX); }), overflow);
    EXPECT_EQ(ErrorOf([] { DateTime().AddSeconds(INT64_MIN); }), overflow);
    EXPECT_EQ(ErrorOf([] { DateTime().AddSeconds(-1); }), overflow);
    // Here it matters only that the call fails; the message is left open.
    EXPECT_NE(ErrorOf([] { DateTime(9999, 12, 1).AddMonths(1); }), "no error");
    EXPECT_NE(ErrorOf([] { DateTime(1, 1, 1).AddYears(-1); }), "no error");
    // A difference is a number of ticks. 29 February lies between the two dates, hence two days.
    EXPECT_EQ(DateTime(2024, 3, 1) - DateTime(2024, 2, 28), 2 * DateTime::TicksPerDay);
    // Comparison ignores the kind.
    EXPECT_EQ(DateTime(5, DateTimeKind::Utc), DateTime(5, DateTimeKind::Local));
    EXPECT_LT(DateTime(5), DateTime(6));
    // SpecifyKind relabels the value; the kind changes without a conversion.
    EXPECT_EQ(DateTime::SpecifyKind(DateTime(5), DateTimeKind::Utc).Kind(), DateTimeKind::Utc);
}

TEST(SupportDateTime, UnixTime) {
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(0), DateTime(1970, 1, 1));
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(0).Kind(), DateTimeKind::Utc);
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(1706702400), DateTime(2024, 1, 31, 12, 0, 0));
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(-1), DateTime(1969, 12, 31, 23, 59, 59));
    EXPECT_EQ(DateTime::FromUnixTimeMilliseconds(-1), DateTime(1969, 12, 31, 23, 59, 59, 999));
    // The two ends of the accepted range: the first second of year 1 and the last second of year
    // 9999. One second more is refused below.
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(-62135596800), DateTime());
    EXPECT_EQ(DateTime::FromUnixTimeSeconds(253402300799), DateTime(9999, 12, 31, 23, 59, 59));
    EXPECT_EQ(ErrorOf([] { DateTime::FromUnixTimeSeconds(253402300800); }),
              "ArgumentOutOfRangeException: Valid values are between -62135596800 and "
              "253402300799, inclusive. (Parameter 'seconds')");
    // Converted to ticks, these arguments would overflow 64 bits, so they must be refused before
    // the multiplication can wrap.
    EXPECT_NE(ErrorOf([] { DateTime::FromUnixTimeSeconds(INT64_MIN); }), "no error");
    EXPECT_NE(ErrorOf([] { DateTime::FromUnixTimeMilliseconds(INT64_MAX); }), "no error");
    // Towards minus infinity before the epoch.
    EXPECT_EQ(DateTime(DateTime::UnixEpochTicks - 1).ToUnixTimeSeconds(), -1);
    // One tick before the epoch is a ten-thousandth of a millisecond; dividing towards zero would
    // give 0 instead of -1.
    EXPECT_EQ(DateTime(DateTime::UnixEpochTicks - 1).ToUnixTimeMilliseconds(), -1);
    EXPECT_EQ(DateTime(2024, 1, 31, 12, 0, 0).ToUnixTimeSeconds(), 1706702400);
    EXPECT_EQ(DateTime(2024, 1, 31, 12, 0, 0, 250).ToUnixTimeMilliseconds(), 1706702400250);
}

// The inner blocks limit the life of the guards, so the system clock is back for the checks at the
// end.
TEST(SupportDateTime, ReplaceableClock) {
    const int64_t noonUtc = DateTime(2024, 1, 31, 12, 0, 0).Ticks();
    {
        ScopedTimeZone tz(kCentralEurope);
        ScopedClock clock(noonUtc);
        EXPECT_EQ(DateTime::UtcNow().Ticks(), noonUtc);
        EXPECT_EQ(DateTime::UtcNow().Kind(), DateTimeKind::Utc);
        DateTime now = DateTime::Now();
        // Noon UTC in January is 13:00 in Central Europe, one hour ahead in winter.
        EXPECT_EQ(now, DateTime(2024, 1, 31, 13, 0, 0));
        EXPECT_EQ(now.Kind(), DateTimeKind::Local);
    }
    {
        ScopedClock clock(-5);  // a broken clock is cut to the range
        EXPECT_EQ(DateTime::UtcNow().Ticks(), 0);
    }
    // Back on the system clock.
    DateTime now = DateTime::UtcNow();
    // The real time is unknown, so the bounds are wide; a clock still stuck at the broken value
    // would give year 1.
    EXPECT_GE(now.Year(), 2024);
    EXPECT_LE(now.Year(), 9999);
}

// A moment of kind Utc is an instant; Local and Unspecified are read as wall clock time. On 31
// March 2024 the European clocks go from 2:00 to 3:00, so 2:30 does not exist, and on 27 October
// the hour from 2:00 occurs twice. In both cases the standard offset of 60 is expected.
TEST(SupportDateTime, LocalOffsetUnderTheProcessTimeZone) {
    struct Case {
        const char* label;
        const char* tz;
        DateTime moment;
        // Minutes to add to UTC to get local time: positive in the east, negative in the west, so
        // -300 is five hours behind.
        int minutes;
    } cases[] = {
        {"utc zone", "UTC0", DateTime(2024, 7, 1, 0, 0, 0, DateTimeKind::Utc), 0},
        {"winter instant", kCentralEurope, DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc), 60},
        {"summer instant", kCentralEurope, DateTime(2024, 7, 1, 12, 0, 0, DateTimeKind::Utc), 120},
        {"instant before change", kCentralEurope,
         DateTime(2024, 3, 31, 0, 59, 59, DateTimeKind::Utc), 60},
        {"instant at change", kCentralEurope, DateTime(2024, 3, 31, 1, 0, 0, DateTimeKind::Utc),
         120},
        {"wall clock in summer", kCentralEurope, DateTime(2024, 7, 1, 12, 0, 0, DateTimeKind::Local),
         120},
        {"unspecified is wall clock", kCentralEurope, DateTime(2024, 7, 1, 12, 0, 0), 120},
        {"gap gets standard", kCentralEurope, DateTime(2024, 3, 31, 2, 30, 0, DateTimeKind::Local),
         60},
        {"before the gap", kCentralEurope, DateTime(2024, 3, 31, 1, 59, 0, DateTimeKind::Local), 60},
        {"after the gap", kCentralEurope, DateTime(2024, 3, 31, 3, 0, 0, DateTimeKind::Local), 120},
        {"twice is standard", kCentralEurope, DateTime(2024, 10, 27, 2, 30, 0, DateTimeKind::Local),
         60},
        {"before the overlap", kCentralEurope,
         DateTime(2024, 10, 27, 1, 59, 0, DateTimeKind::Local), 120},
        {"after the overlap", kCentralEurope, DateTime(2024, 10, 27, 3, 0, 0, DateTimeKind::Local),
         60},
        {"west winter", kUsEastern, DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc), -300},
        {"west summer", kUsEastern, DateTime(2024, 7, 1, 12, 0, 0, DateTimeKind::Utc), -240},
        {"west gap", kUsEastern, DateTime(2024, 3, 10, 2, 30, 0, DateTimeKind::Local), -300},
        {"west overlap", kUsEastern, DateTime(2024, 11, 3, 1, 30, 0, DateTimeKind::Local), -300},
        {"half hour east", "IST-5:30", DateTime(2024, 1, 31, 12, 0, 0), 330},
        {"half hour west", "NST3:30", DateTime(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc), -210},
        {"first day", kCentralEurope, DateTime(), 60},
        {"last moment", kCentralEurope, DateTime(DateTime::MaxTicks, DateTimeKind::Utc), 60},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Made anew for each row, so every zone is undone before the next one is set.
        ScopedTimeZone tz(cases[i].tz);
        EXPECT_EQ(DateTime::LocalOffsetMinutes(cases[i].moment), cases[i].minutes)
            << "case " << i << " (" << cases[i].label << ")";
        // The same offset in ticks; the two functions must agree.
        EXPECT_EQ(DateTime::LocalOffset(cases[i].moment),
                  cases[i].minutes * DateTime::TicksPerMinute)
            << "case " << i;
    }
}

TEST(SupportDateTime, ConversionsBetweenKinds) {
    ScopedTimeZone tz(kCentralEurope);
    // In July the zone is two hours ahead, so 10:00 UTC is 12:00 local.
    DateTime utc(2024, 7, 1, 10, 0, 0, DateTimeKind::Utc);
    DateTime local = utc.ToLocalTime();
    EXPECT_EQ(local, DateTime(2024, 7, 1, 12, 0, 0));
    EXPECT_EQ(local.Kind(), DateTimeKind::Local);
    // A value that is already local must not be shifted a second time. Ticks are compared, as they
    // are what a second shift would change.
    EXPECT_EQ(local.ToLocalTime().Ticks(), local.Ticks());
    EXPECT_EQ(local.ToUniversalTime(), utc);
    EXPECT_EQ(local.ToUniversalTime().Kind(), DateTimeKind::Utc);
    EXPECT_EQ(utc.ToUniversalTime().Ticks(), utc.Ticks());
    // Unspecified: local for ToUniversalTime, UTC for ToLocalTime.
    DateTime plain(2024, 7, 1, 12, 0, 0);
    EXPECT_EQ(plain.ToUniversalTime(), DateTime(2024, 7, 1, 10, 0, 0));
    EXPECT_EQ(plain.ToLocalTime(), DateTime(2024, 7, 1, 14, 0, 0));
    // Every UTC hour across both changes of 2024 survives the round trip.
    for (DateTime t(2024, 3, 30, 0, 0, 0, DateTimeKind::Utc); t < DateTime(2024, 3, 31, 6, 0, 0);
         t = t.AddMinutes(30))
        ASSERT_EQ(t.ToLocalTime().ToUniversalTime(), t) << t.Hour() << ":" << t.Minute();
    // A round trip cannot hold in the hour that occurs twice: 0:30 UTC becomes 2:30 local, which
    // is read back as standard time, 1:30 UTC. This loop therefore checks only that the shift
    // equals LocalOffset.
    for (DateTime t(2024, 10, 26, 22, 0, 0, DateTimeKind::Utc); t < DateTime(2024, 10, 27, 3, 0, 0);
         t = t.AddMinutes(15))
        ASSERT_EQ(t.ToLocalTime() - t, DateTime::LocalOffset(t)) << t.Hour() << ":" << t.Minute();
    // Results are cut to the range rather than overflowing.
    EXPECT_EQ(DateTime(DateTime::MaxTicks, DateTimeKind::Utc).ToLocalTime().Ticks(),
              DateTime::MaxTicks);
    // Going back one hour from the first midnight would give negative ticks, so the result stays
    // at 0.
    EXPECT_EQ(DateTime(0, DateTimeKind::Local).ToUniversalTime().Ticks(), 0);
}

TEST(SupportDateTime, DateTimeOffset) {
    ScopedTimeZone tz(kCentralEurope);
    DateTime utc(2024, 1, 31, 12, 0, 0, DateTimeKind::Utc);
    // The offset is in minutes: 12:00 UTC and 90 minutes make a clock time of 13:30.
    DateTimeOffset east = DateTimeOffset::FromUtc(utc, 90);
    EXPECT_EQ(east.ClockTime(), DateTime(2024, 1, 31, 13, 30, 0));
    EXPECT_EQ(east.ClockTime().Kind(), DateTimeKind::Unspecified);
    EXPECT_EQ(east.UtcDateTime(), utc);
    EXPECT_EQ(east.UtcDateTime().Kind(), DateTimeKind::Utc);
    // The local time follows the time zone of the process, here one hour ahead, and not the
    // value's own 90 minutes.
    EXPECT_EQ(east.LocalDateTime(), DateTime(2024, 1, 31, 13, 0, 0));
    // Equality compares the instant: 4:00 at eight hours behind UTC is also 12:00 UTC.
    EXPECT_EQ(east, DateTimeOffset(DateTime(2024, 1, 31, 4, 0, 0), -480));

    // Without an explicit offset the kind decides: a Local value takes the offset of the zone at
    // that moment, 120 in July, and a Utc value takes 0.
    DateTimeOffset fromLocal(DateTime(2024, 7, 1, 12, 0, 0, DateTimeKind::Local));
    EXPECT_EQ(fromLocal.OffsetMinutes(), 120);
    EXPECT_EQ(fromLocal.UtcDateTime(), DateTime(2024, 7, 1, 10, 0, 0));
    EXPECT_EQ(DateTimeOffset(utc).OffsetMinutes(), 0);

    // 841 minutes is one above the limit of 840; the limit itself is allowed, as the check with
    // -840 shows.
    EXPECT_EQ(ErrorOf([] { DateTimeOffset(DateTime(2024, 1, 1), 14 * 60 + 1); }),
              "ArgumentOutOfRangeException: Offset must be within plus or minus 14 hours. "
              "(Parameter 'offset')");
    EXPECT_EQ(ErrorOf([] { DateTimeOffset(DateTime(2024, 1, 1), -14 * 60); }), "no error");
    // The clock time is valid, but its UTC instant would lie an hour before year 1. The next check
    // is the reverse case, where the clock time would pass the end of the range.
    EXPECT_NE(ErrorOf([] { DateTimeOffset(DateTime(), 60); }), "no error");
    EXPECT_NE(ErrorOf([] { DateTimeOffset::FromUtc(DateTime(DateTime::MaxTicks), 1); }),
              "no error");
}
