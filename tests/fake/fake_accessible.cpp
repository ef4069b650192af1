// The fake accessibility calls and user formats: recorded, and English formats of our own.
#include "fake/fake_accessible.h"

#include <cstdio>
#include <mutex>

#include "platform/common/time_fields.h"

namespace {

// One instance, Fake, holds the fake's state for every caller. Each access takes lock, so formats
// and recorded calls stay consistent across threads.
struct FakeAccessibleGlobals {
    std::mutex lock;
    bool failFormats = false;                // the formats return 0
    std::vector<FakeAccessible::Told> calls; // SetClientAccessibleText, in order
};

FakeAccessibleGlobals Fake;

// Turns snprintf's result into the formats' return value: the characters written plus the
// terminating null, or 0 when snprintf failed or the text did not fit. For example, "14:05" into a
// 16-byte buffer gives 5 and returns 6; into a 5-byte buffer, 5 >= 5 returns 0.
int Written(int length, int size) {
    return length < 0 || length >= size ? 0 : length + 1;
}

// Takes the lock only to read the flag, so the formats write their buffers without holding it.
bool Failing() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.failFormats;
}

} // namespace

namespace FakeAccessible {

void Reset() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.failFormats = false;
    Fake.calls.clear();
}

void FailFormats(bool fail) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.failFormats = fail;
}

std::vector<Told> Calls() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.calls;
}

} // namespace FakeAccessible

// Returns 0 for a null time or buffer, or while FailFormats(true) is in force.
int GetTimeFormat(DWORD flags, const TimeRecord* time, char* buffer, int size) {
    if (time == nullptr || buffer == nullptr || Failing()) return 0;
    if ((flags & TIME_NOSECONDS) != 0)
        return Written(std::snprintf(buffer, static_cast<std::size_t>(size), "%02u:%02u",
                                     time->wHour, time->wMinute),
                       size);
    return Written(std::snprintf(buffer, static_cast<std::size_t>(size), "%02u:%02u:%02u",
                                 time->wHour, time->wMinute, time->wSecond),
                   size);
}

int GetDateFormat(DWORD flags, const TimeRecord* time, char* buffer, int size) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    if (time == nullptr || buffer == nullptr || Failing()) return 0;
    // Checked before either form, because the long form indexes kMonths by wMonth - 1.
    if (time->wMonth < 1 || time->wMonth > 12) return 0;
    if ((flags & DATE_LONGDATE) == 0)
        return Written(std::snprintf(buffer, static_cast<std::size_t>(size), "%02u/%02u/%04u",
                                     time->wDay, time->wMonth, time->wYear),
                       size);
    // 1970-01-01 was a Thursday.
    const std::int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay);
    // days % 7 is negative before 1970, so 7 is added before the last % 7 to keep the weekday in
    // 0-6. The extra 4 makes day 0 a Thursday. For example, days 0 gives (0+7+4)%7 = 4, Thursday;
    // days -1 gives 10%7 = 3, Wednesday.
    const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
    return Written(std::snprintf(buffer, static_cast<std::size_t>(size), "%s, %u %s %u",
                                 kDays[weekday], time->wDay, kMonths[time->wMonth - 1],
                                 time->wYear),
                   size);
}

BOOL SetClientAccessibleText(HWND, const char* name, const char* value) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    // A null name or value is recorded as an empty string. The call reports success every time.
    Fake.calls.push_back({name != nullptr ? name : "", value != nullptr ? value : ""});
    return 1;
}
