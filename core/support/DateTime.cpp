/*
 * Calendar and clock arithmetic over one signed tick count measured from 0001-01-01 00:00, with a
 * kind that says whether the count is read as UTC, local or unspecified time. Constructors turn
 * calendar fields into ticks through a day number, and the getters divide the ticks back into a
 * date. Arithmetic checks its range before it builds a result, whereas the clock and the zone
 * conversions clamp to the representable range. Local offsets come from the C library's zone data,
 * and a replaceable clock behind a mutex supplies the current time. The offset type pairs a clock
 * reading with minutes from UTC and keeps both the reading and its UTC instant in range.
 */
#include "core/support/DateTime.h"

#include <time.h>

#include <chrono>
#include <mutex>
#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright {

namespace {

// Entry m - 1 holds the days before month m and entry m the days through its end, so their
// difference is the month's length: for March of a common year, 90 - 59 = 31.
constexpr int kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Leap days are included: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1. Four centuries of 36524
// days fall one day short of the 400-year cycle, which DateFromTicks has to correct.
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kUnixEpochSeconds = DateTime::UnixEpochTicks / DateTime::TicksPerSecond;
constexpr int64_t kMaxSeconds = DateTime::MaxTicks / DateTime::TicksPerSecond;
constexpr int kMaxOffsetMinutes = 14 * 60;

const char* const kArithmeticMessage =
    "The added or subtracted value results in an un-representable DateTime.";

bool LeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 0001-01-01 to the date; false when the date does not exist.
bool DaysFromDate(int year, int month, int day, int64_t& days) {
    // The month must be checked before it indexes the table below. On a false return, days is left
    // untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const int* table = LeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    if (day < 1 || day > table[month] - table[month - 1]) return false;
    int64_t y = year - 1;
    // Whole years before this one, plus their leap days, plus the days already past in this year.
    // For 2000-03-01: 1999 * 365 + 499 - 19 + 4 = 730119, then 60 + 1 - 1 gives 730179.
    days = y * 365 + y / 4 - y / 100 + y / 400 + table[month - 1] + day - 1;
    return true;
}

// A second of 60 is refused, so leap seconds cannot be represented.
bool TicksFromTime(int hour, int minute, int second, int64_t& ticks) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    ticks = (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * DateTime::TicksPerSecond;
    return true;
}

// Inverse of DaysFromDate: peels off 400-, 100-, 4- and 1-year blocks, leaving n as the zero-based
// day of the year. The two caps matter on 0400-12-31: day 146096 gives y100 = 4, capped to 3, then
// y4 = 24 and y1 = 4, capped to 3. That leaves n = 365 in year 400, day 366; without the caps the
// date would roll into the next year.
void DateFromTicks(int64_t ticks, int& year, int& month, int& day, int& dayOfYear) {
    int64_t n = ticks / DateTime::TicksPerDay;
    int64_t y400 = n / kDaysPer400Years;
    n -= y400 * kDaysPer400Years;
    int64_t y100 = n / kDaysPer100Years;
    if (y100 == 4) y100 = 3;  // the last day of a 400-year cycle
    n -= y100 * kDaysPer100Years;
    int64_t y4 = n / kDaysPer4Years;
    n -= y4 * kDaysPer4Years;
    int64_t y1 = n / 365;
    if (y1 == 4) y1 = 3;  // the last day of a leap year
    n -= y1 * 365;
    year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    dayOfYear = static_cast<int>(n) + 1;
    const int* table = LeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    // Stops at the first month whose end lies beyond n; n = 59 gives 1 March in a common year and
    // 29 February in a leap year.
    int m = 1;
    while (m < 12 && n >= table[m]) ++m;
    month = m;
    day = static_cast<int>(n - table[m - 1]) + 1;
}

void CheckKind(DateTimeKind kind) {
    if (kind != DateTimeKind::Unspecified && kind != DateTimeKind::Utc &&
        kind != DateTimeKind::Local)
        throw ArgumentException("Invalid DateTimeKind value.", "kind");
}

// Saturates instead of raising, so reading the clock or converting zones near either end of the
// range still yields a value.
int64_t Clamp(int64_t ticks) {
    return ticks < DateTime::MinTicks ? DateTime::MinTicks
           : ticks > DateTime::MaxTicks ? DateTime::MaxTicks
                                        : ticks;
}

// Offset of local time at an instant (seconds since the Unix epoch), in
// seconds cut to whole minutes, and whether daylight saving time is in effect.
int64_t OffsetAtInstant(int64_t unixSeconds, bool* dst = nullptr) {
    // An instant the C library cannot convert counts as offset 0 without daylight saving time.
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm parts {};
    if (!localtime_r(&t, &parts)) {
        if (dst) *dst = false;
        return 0;
    }
    if (dst) *dst = parts.tm_isdst > 0;
    int64_t off = parts.tm_gmtoff;
    // Integer division cuts toward zero for both signs: -17762 seconds becomes -17760.
    return off / 60 * 60;
}

// Offset for a wall-clock time given as seconds since 1970-01-01 00:00 of the
// local clock. Zones change their offset at most once within a day around
// any moment, so the offsets a day before and a day after are the candidates.
int64_t OffsetAtWallClock(int64_t wall) {
    bool dstBefore = false, dstAfter = false;
    // The wall reading is used here as if it were UTC. That is wrong by the zone's offset, which
    // is less than the day's margin on either side.
    int64_t before = OffsetAtInstant(wall - 86400, &dstBefore);
    int64_t after = OffsetAtInstant(wall + 86400, &dstAfter);
    if (before == after) return before;
    // A candidate fits when the instant it implies really has that offset. With clocks going from
    // -5 h to -4 h at 02:00, a reading of 02:30 fits neither; when they go back, 01:30 fits both.
    bool beforeFits = OffsetAtInstant(wall - before) == before;
    bool afterFits = OffsetAtInstant(wall - after) == after;
    if (beforeFits && !afterFits) return before;
    if (afterFits && !beforeFits) return after;
    // Occurs twice, or not at all: standard time.
    if (dstBefore && !dstAfter) return after;
    // Reached for the skipped hour in spring: 02:30 in the case above takes -5 h, the offset
    // before the change.
    if (dstAfter && !dstBefore) return before;
    // Neither or both sides are daylight time, so the flags cannot decide: a reading that occurs
    // twice takes the later offset, a skipped one the earlier.
    return afterFits ? after : before;
}

// Function-local statics are built on first use, so the clock also works when called during
// another file's static initialization.
std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}

// Empty means the system clock. Access it with ClockMutex held.
std::function<int64_t()>& ClockFunction() {
    static std::function<int64_t()> f;
    return f;
}

int64_t SystemUtcTicks() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t hundredNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return DateTime::UnixEpochTicks + hundredNs;
}

}  // namespace

// The range is checked before the kind, so a call wrong in both reports the ticks.
DateTime::DateTime(int64_t ticks, DateTimeKind kind) {
    if (ticks < MinTicks || ticks > MaxTicks)
        throw ArgumentOutOfRangeException(
            "ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    CheckKind(kind);
    ticks_ = ticks;
    kind_ = kind;
}

DateTime::DateTime(int year, int month, int day, DateTimeKind kind)
    : DateTime(year, month, day, 0, 0, 0, 0, kind) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second,
                   DateTimeKind kind)
    : DateTime(year, month, day, hour, minute, second, 0, kind) {}

// The checks run in the order date, time, millisecond, kind, and the first that fails decides the
// exception.
DateTime::DateTime(int year, int month, int day, int hour, int minute, int second,
                   int millisecond, DateTimeKind kind) {
    int64_t days = 0, time = 0;
    if (!DaysFromDate(year, month, day, days))
        throw ArgumentOutOfRangeException(
            "", "Year, Month, and Day parameters describe an un-representable DateTime.");
    if (!TicksFromTime(hour, minute, second, time))
        throw ArgumentOutOfRangeException(
            "", "Hour, Minute, and Second parameters describe an un-representable DateTime.");
    if (millisecond < 0 || millisecond > 999)
        throw ArgumentOutOfRangeException("millisecond",
                                          "Valid values are between 0 and 999, inclusive.");
    CheckKind(kind);
    ticks_ = days * TicksPerDay + time + millisecond * TicksPerMillisecond;
    kind_ = kind;
}

// Makes the same checks as the constructor, the kind included, but answers nullopt where that one
// throws.
std::optional<DateTime> DateTime::TryCreate(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond, DateTimeKind kind) {
    int64_t days = 0, time = 0;
    if (!DaysFromDate(year, month, day, days) || !TicksFromTime(hour, minute, second, time) ||
        millisecond < 0 || millisecond > 999)
        return std::nullopt;
    if (kind != DateTimeKind::Unspecified && kind != DateTimeKind::Utc &&
        kind != DateTimeKind::Local)
        return std::nullopt;
    return FromRaw(days * TicksPerDay + time + millisecond * TicksPerMillisecond, kind);
}

bool DateTime::IsLeapYear(int year) {
    if (year < 1 || year > 9999)
        throw ArgumentOutOfRangeException("year", "Year must be between 1 and 9999.");
    return LeapYear(year);
}

// A bad month is reported before a bad year, which IsLeapYear checks.
int DateTime::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12)
        throw ArgumentOutOfRangeException("month", "Month must be between one and twelve.");
    const int* table = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
    return table[month] - table[month - 1];
}

// Year, Month and Day each repeat this whole division, so call GetDate when more than one part is
// needed.
void DateTime::GetDate(int& year, int& month, int& day) const {
    int doy;
    DateFromTicks(ticks_, year, month, day, doy);
}

int DateTime::Year() const {
    int y, m, d;
    GetDate(y, m, d);
    return y;
}

int DateTime::Month() const {
    int y, m, d;
    GetDate(y, m, d);
    return m;
}

int DateTime::Day() const {
    int y, m, d;
    GetDate(y, m, d);
    return d;
}

int DateTime::DayOfYear() const {
    int y, m, d, doy;
    DateFromTicks(ticks_, y, m, d, doy);
    return doy;
}

// Day 0 maps to 1, so the cast relies on an enum in which Sunday is 0 and Monday 1.
Pagewright::DayOfWeek DateTime::DayOfWeek() const {
    // 0001-01-01 was a Monday.
    return static_cast<Pagewright::DayOfWeek>((ticks_ / TicksPerDay + 1) % 7);
}

DateTime DateTime::AddTicks(int64_t ticks) const {
    // ticks_ is within 0..MaxTicks, so the bounds test cannot overflow.
    if (ticks > MaxTicks - ticks_ || ticks < -ticks_)
        throw ArgumentOutOfRangeException("value", kArithmeticMessage);
    return FromRaw(ticks_ + ticks, kind_);
}

namespace {

// The limit keeps the multiplication from overflowing; AddTicks then checks the sum against this
// date's own position.
DateTime AddUnits(const DateTime& d, int64_t units, int64_t ticksPerUnit) {
    int64_t limit = DateTime::MaxTicks / ticksPerUnit;
    if (units > limit || units < -limit)
        throw ArgumentOutOfRangeException("value", kArithmeticMessage);
    return d.AddTicks(units * ticksPerUnit);
}

}  // namespace

DateTime DateTime::AddMilliseconds(int64_t v) const { return AddUnits(*this, v, TicksPerMillisecond); }
DateTime DateTime::AddSeconds(int64_t v) const { return AddUnits(*this, v, TicksPerSecond); }
DateTime DateTime::AddMinutes(int64_t v) const { return AddUnits(*this, v, TicksPerMinute); }
DateTime DateTime::AddHours(int64_t v) const { return AddUnits(*this, v, TicksPerHour); }
DateTime DateTime::AddDays(int64_t v) const { return AddUnits(*this, v, TicksPerDay); }

// Counts months from year 0, so a carry or borrow into the year needs no special case. 2023-01-31
// plus 1: total = 24277, giving year 2023, month 2, and day 31 is cut to 28. The time of day and
// the kind are kept.
DateTime DateTime::AddMonths(int months) const {
    if (months < -120000 || months > 120000)
        throw ArgumentOutOfRangeException("months",
                                          "Months value must be between +/-120000.");
    int y, m, d;
    GetDate(y, m, d);
    int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
    int64_t ny = total / 12, nm = total % 12 + 1;
    // A negative total also makes nm meaningless, so this check must come before the month is
    // used.
    if (ny < 1 || ny > 9999) throw ArgumentOutOfRangeException("months", kArithmeticMessage);
    int year = static_cast<int>(ny), month = static_cast<int>(nm);
    int dim = DaysInMonth(year, month);
    int64_t days = 0;
    DaysFromDate(year, month, d > dim ? dim : d, days);
    return FromRaw(days * TicksPerDay + TimeOfDayTicks(), kind_);
}

DateTime DateTime::AddYears(int years) const {
    // Bounding years first also keeps y + years from overflowing an int.
    if (years < -10000 || years > 10000)
        throw ArgumentOutOfRangeException("years", kArithmeticMessage);
    int y, m, d;
    GetDate(y, m, d);
    int year = y + years;
    if (year < 1 || year > 9999) throw ArgumentOutOfRangeException("years", kArithmeticMessage);
    int dim = DaysInMonth(year, m);
    int64_t days = 0;
    // 29 February moved to a common year becomes 28 February.
    DaysFromDate(year, m, d > dim ? dim : d, days);
    return FromRaw(days * TicksPerDay + TimeOfDayTicks(), kind_);
}

// Relabels the same ticks without converting them; ToUniversalTime and ToLocalTime shift the
// clock.
DateTime DateTime::WithKind(DateTimeKind kind) const {
    CheckKind(kind);
    return FromRaw(ticks_, kind);
}

// An empty function brings back the system clock.
void DateTime::SetClockForTesting(std::function<int64_t()> utcTicks) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockFunction() = std::move(utcTicks);
}

// The clock function is copied under the lock and called after its release, so it may itself call
// UtcNow or SetClockForTesting without deadlocking on the non-recursive mutex.
DateTime DateTime::UtcNow() {
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        clock = ClockFunction();
    }
    int64_t ticks = clock ? clock() : SystemUtcTicks();
    return FromRaw(Clamp(ticks), DateTimeKind::Utc);
}

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

// Returns ticks to add to UTC to get local time. A Utc moment is looked up as an instant; Local
// and Unspecified ones are taken as wall-clock readings.
int64_t DateTime::LocalOffset(const DateTime& moment) {
    // Pick up a TZ changed since the last call.
    tzset();
    int64_t seconds = moment.ticks_ / TicksPerSecond - kUnixEpochSeconds;
    int64_t offset = moment.kind_ == DateTimeKind::Utc ? OffsetAtInstant(seconds)
                                                       : OffsetAtWallClock(seconds);
    return offset * TicksPerSecond;
}

// Unspecified is taken as local time here but as UTC in ToLocalTime. A round trip can shift a time
// in the repeated autumn hour: with -4 h going to -5 h, 05:30 UTC becomes 01:30 local, which
// converts back to 06:30 UTC.
DateTime DateTime::ToUniversalTime() const {
    if (kind_ == DateTimeKind::Utc) return *this;
    return FromRaw(Clamp(ticks_ - LocalOffset(*this)), DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
    if (kind_ == DateTimeKind::Local) return *this;
    // The relabelling makes LocalOffset look up an instant, even for an Unspecified value.
    DateTime utc = FromRaw(ticks_, DateTimeKind::Utc);
    return FromRaw(Clamp(ticks_ + LocalOffset(utc)), DateTimeKind::Local);
}

DateTime DateTime::FromUnixTimeSeconds(int64_t seconds) {
    constexpr int64_t minSeconds = -kUnixEpochSeconds;
    constexpr int64_t maxSeconds = kMaxSeconds - kUnixEpochSeconds;
    // Checking first keeps the addition and multiplication below within 64 bits.
    if (seconds < minSeconds || seconds > maxSeconds)
        throw ArgumentOutOfRangeException("seconds", "Valid values are between " +
                                                         Numbers::FormatInt(minSeconds) + " and " +
                                                         Numbers::FormatInt(maxSeconds) +
                                                         ", inclusive.");
    return FromRaw((seconds + kUnixEpochSeconds) * TicksPerSecond, DateTimeKind::Utc);
}

DateTime DateTime::FromUnixTimeMilliseconds(int64_t milliseconds) {
    constexpr int64_t minMs = -UnixEpochTicks / TicksPerMillisecond;
    constexpr int64_t maxMs = MaxTicks / TicksPerMillisecond - UnixEpochTicks / TicksPerMillisecond;
    if (milliseconds < minMs || milliseconds > maxMs)
        throw ArgumentOutOfRangeException("milliseconds", "Valid values are between " +
                                                              Numbers::FormatInt(minMs) + " and " +
                                                              Numbers::FormatInt(maxMs) +
                                                              ", inclusive.");
    return FromRaw(milliseconds * TicksPerMillisecond + UnixEpochTicks, DateTimeKind::Utc);
}

// Dividing before subtracting rounds toward the earlier second on both sides of 1970, because
// ticks are not negative: half a second before the epoch gives -1, not 0.
int64_t DateTime::ToUnixTimeSeconds() const {
    return ticks_ / TicksPerSecond - kUnixEpochSeconds;
}

int64_t DateTime::ToUnixTimeMilliseconds() const {
    return ticks_ / TicksPerMillisecond - UnixEpochTicks / TicksPerMillisecond;
}

// The clock reading is stored without a kind, since the offset alone fixes its instant. 0001-01-01
// 00:00 at +60 minutes is refused because its UTC time would precede the first tick.
DateTimeOffset::DateTimeOffset(DateTime clockTime, int offsetMinutes)
    : clock_(clockTime.WithKind(DateTimeKind::Unspecified)), offsetMinutes_(offsetMinutes) {
    if (offsetMinutes < -kMaxOffsetMinutes || offsetMinutes > kMaxOffsetMinutes)
        throw ArgumentOutOfRangeException("offset", "Offset must be within plus or minus 14 hours.");
    int64_t utc = clock_.Ticks() - static_cast<int64_t>(offsetMinutes) * DateTime::TicksPerMinute;
    if (utc < DateTime::MinTicks || utc > DateTime::MaxTicks)
        throw ArgumentOutOfRangeException(
            "offset",
            "The UTC time represented when the offset is applied must be between year 0 and "
            "10,000.");
}

// Local and Unspecified values take the zone's offset at that reading. Near the ends of the range
// this raises, where ToUniversalTime would clamp.
DateTimeOffset::DateTimeOffset(DateTime value)
    : DateTimeOffset(value,
                     value.Kind() == DateTimeKind::Utc ? 0 : DateTime::LocalOffsetMinutes(value)) {}

// Here the offset is added to get the clock reading: 12:00 at 330 minutes reads 17:30. The kind of
// utc is not examined, so the caller must pass UTC ticks.
DateTimeOffset DateTimeOffset::FromUtc(DateTime utc, int offsetMinutes) {
    if (offsetMinutes < -kMaxOffsetMinutes || offsetMinutes > kMaxOffsetMinutes)
        throw ArgumentOutOfRangeException("offset", "Offset must be within plus or minus 14 hours.");
    int64_t clock = utc.Ticks() + static_cast<int64_t>(offsetMinutes) * DateTime::TicksPerMinute;
    if (clock < DateTime::MinTicks || clock > DateTime::MaxTicks)
        throw ArgumentOutOfRangeException(
            "offset",
            "The UTC time represented when the offset is applied must be between year 0 and "
            "10,000.");
    return DateTimeOffset(DateTime(clock), offsetMinutes);
}

// The constructor has already bounded this difference, so the range check in DateTime passes.
DateTime DateTimeOffset::UtcDateTime() const {
    return DateTime(clock_.Ticks() - static_cast<int64_t>(offsetMinutes_) * DateTime::TicksPerMinute,
                    DateTimeKind::Utc);
}

}  // namespace Vorn::Pagewright
