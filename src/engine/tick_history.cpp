// The connected tick's recent readings, in a ring under a lock: the timer thread writes one
// per tick, the reader thread looks one up per on-time line.
#include "engine/tick_history.h"

#include <mutex>

namespace {

struct TickHistoryState {
    std::mutex lock;                        // the timer thread writes, the reader thread reads
    TickReading readings[kTickHistorySize]; // a ring, oldest overwritten first
    std::int32_t next = 0;                  // where the next reading goes
    std::int32_t count = 0;                 // readings kept, at most kTickHistorySize
};

TickHistoryState TickHistory;

} // namespace

void RecordTickReading(const TickReading& reading) {
    std::lock_guard<std::mutex> hold(TickHistory.lock);
    TickHistory.readings[TickHistory.next] = reading;
    TickHistory.next = (TickHistory.next + 1) % kTickHistorySize;
    if (TickHistory.count < kTickHistorySize) ++TickHistory.count;
}

void ClearTickReadings() {
    std::lock_guard<std::mutex> hold(TickHistory.lock);
    TickHistory.next = 0;
    TickHistory.count = 0;
}

TickLookup TickReadingAt(std::int64_t atNs, TickReading* reading) {
    std::lock_guard<std::mutex> hold(TickHistory.lock);
    bool later = false; // a tick ran after atNs
    // Newest first: the first reading at or before atNs is the counting as it stood then.
    for (std::int32_t i = 1; i <= TickHistory.count; ++i) {
        const TickReading& r =
            TickHistory.readings[(TickHistory.next - i + kTickHistorySize) % kTickHistorySize];
        if (r.monotonicNs > atNs) {
            later = true;
            continue;
        }
        if (!later) return TickLookup::NoTickSince;
        *reading = r;
        return TickLookup::Found;
    }
    // Every reading kept is later than atNs (or there is none).
    return later ? TickLookup::Gone : TickLookup::NoTickSince;
}
