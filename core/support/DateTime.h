#pragma once

// Dates and times: a count of 100-nanosecond ticks from 0001-01-01 00:00:00 in
// the proleptic Gregorian calendar, and a kind (UTC, local or unspecified).
// All arithmetic is integer arithmetic. The local time zone is the process's
// (TZ, read through localtime_r); the current time comes from a clock that
// tests can replace.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace Vorn::Pagewright {

enum class DateTimeKind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

enum class DayOfWeek : uint8_t { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

class DateTime {
public:
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
    static constexpr int64_t TicksPerDay = 24 * TicksPerHour;
    static constexpr int64_t MinTicks = 0;
    // 9999-12-31 23:59:59.9999999
    static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999;
    // 1970-01-01 00:00:00
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;

    // 0001-01-01 00:00:00, unspecified kind.
    constexpr DateTime() = default;
    // ArgumentOutOfRangeException (ticks) outside MinTicks..MaxTicks.
    explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
    // ArgumentOutOfRangeException for a date or time that does not exist
    // (month 13, 30 February, hour 24, year 0 or 10000, millisecond 1000).
    DateTime(int year, int month, int day, DateTimeKind kind = DateTimeKind::Unspecified);
    DateTime(int year, int month, int day, int hour, int minute, int second,
             DateTimeKind kind = DateTimeKind::Unspecified);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
             DateTimeKind kind = DateTimeKind::Unspecified);

    // The same as the constructors, but none instead of an error.
    static std::optional<DateTime> TryCreate(int year, int month, int day, int hour = 0,
                                             int minute = 0, int second = 0, int millisecond = 0,
                                             DateTimeKind kind = DateTimeKind::Unspecified);

    static bool IsLeapYear(int year);
    // ArgumentOutOfRangeException for a month outside 1..12 or a year outside 1..9999.
    static int DaysInMonth(int year, int month);

    int64_t Ticks() const { return ticks_; }
    DateTimeKind Kind() const { return kind_; }
    int Year() const;
    int Month() const;
    int Day() const;
    int DayOfYear() const;
    Pagewright::DayOfWeek DayOfWeek() const;
    int Hour() const { return static_cast<int>(ticks_ / TicksPerHour % 24); }
    int Minute() const { return static_cast<int>(ticks_ / TicksPerMinute % 60); }
    int Second() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
    int Millisecond() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }
    // The ticks past the whole second (0..9,999,999): the seven fraction digits.
    int64_t SubsecondTicks() const { return ticks_ % TicksPerSecond; }
    int64_t TimeOfDayTicks() const { return ticks_ % TicksPerDay; }
    // Midnight of the same day, same kind.
    DateTime Date() const { return FromRaw(ticks_ - ticks_ % TicksPerDay, kind_); }
    // Year, month and day at once (cheaper than three calls).
    void GetDate(int& year, int& month, int& day) const;

    // Arithmetic keeps the kind. ArgumentOutOfRangeException (value) when the
    // result leaves the representable range.
    DateTime AddTicks(int64_t ticks) const;
    DateTime AddMilliseconds(int64_t milliseconds) const;
    DateTime AddSeconds(int64_t seconds) const;
    DateTime AddMinutes(int64_t minutes) const;
    DateTime AddHours(int64_t hours) const;
    DateTime AddDays(int64_t days) const;
    // Calendar months and years; the day is cut to the length of the new month
    // (31 January plus one month is 28 or 29 February).
    DateTime AddMonths(int months) const;
    DateTime AddYears(int years) const;

    DateTime WithKind(DateTimeKind kind) const;
    static DateTime SpecifyKind(DateTime value, DateTimeKind kind) { return value.WithKind(kind); }

    // The current time, from the clock (the system clock unless replaced).
    static DateTime UtcNow();
    static DateTime Now();
    // Replaces the clock by a function giving the current UTC ticks; an empty
    // function restores the system clock. For tests only.
    static void SetClockForTesting(std::function<int64_t()> utcTicks);

    // A UTC value stays; a local or unspecified value is taken as local time.
    // The result is cut to the representable range.
    DateTime ToUniversalTime() const;
    // A local value stays; a UTC or unspecified value is taken as UTC.
    DateTime ToLocalTime() const;

    // Offset of the local time zone (local minus UTC), in ticks of whole
    // minutes, at the moment: a UTC value is that instant; a local or
    // unspecified value is a wall-clock time. A wall-clock time that occurs
    // twice (clocks set back) counts as standard time; one that does not occur
    // (clocks set forward) gets the standard offset.
    static int64_t LocalOffset(const DateTime& moment);
    static int LocalOffsetMinutes(const DateTime& moment) {
        return static_cast<int>(LocalOffset(moment) / TicksPerMinute);
    }

    // Unix time. From: a UTC value; ArgumentOutOfRangeException outside years
    // 1..9999. To: the value's ticks taken as UTC, rounded towards minus
    // infinity.
    static DateTime FromUnixTimeSeconds(int64_t seconds);
    static DateTime FromUnixTimeMilliseconds(int64_t milliseconds);
    int64_t ToUnixTimeSeconds() const;
    int64_t ToUnixTimeMilliseconds() const;

    // Comparisons look at the ticks only, not at the kind.
    friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks_ == b.ticks_; }
    friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
        return a.ticks_ <=> b.ticks_;
    }
    // Difference in ticks.
    friend int64_t operator-(const DateTime& a, const DateTime& b) { return a.ticks_ - b.ticks_; }

private:
    static constexpr DateTime FromRaw(int64_t ticks, DateTimeKind kind) {
        DateTime d;
        d.ticks_ = ticks;
        d.kind_ = kind;
        return d;
    }

    int64_t ticks_ = 0;
    DateTimeKind kind_ = DateTimeKind::Unspecified;
};

// A clock time together with its offset from UTC in minutes.
class DateTimeOffset {
public:
    // ArgumentOutOfRangeException (offset) for an offset beyond +/-14 hours or
    // a UTC moment outside the representable range. The clock time's kind is
    // dropped (kept unspecified).
    DateTimeOffset(DateTime clockTime, int offsetMinutes);
    // A UTC value gets offset 0; a local or unspecified one the local offset.
    explicit DateTimeOffset(DateTime value);
    // The UTC moment shown with the given offset.
    static DateTimeOffset FromUtc(DateTime utc, int offsetMinutes);

    DateTime ClockTime() const { return clock_; }
    int OffsetMinutes() const { return offsetMinutes_; }
    DateTime UtcDateTime() const;
    // The same moment as local time (kind Local).
    DateTime LocalDateTime() const { return UtcDateTime().ToLocalTime(); }

    friend bool operator==(const DateTimeOffset& a, const DateTimeOffset& b) {
        return a.UtcDateTime() == b.UtcDateTime();
    }

private:
    DateTime clock_;
    int offsetMinutes_ = 0;
};

}  // namespace Vorn::Pagewright
