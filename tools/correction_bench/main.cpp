// correction_bench: the correction run on the real multimedia timer thread, again and again,
// with the VIRTUAL clock, and how well each whole-second set hit its instant: the clock should
// move by exactly the pending correction; the error is what it moved minus that, in ms.
//
//   correction_bench [COUNT] [SEED]   COUNT corrections (default 200), phases drawn from SEED
//
// Before each correction the virtual clock is set to a random millisecond of a random second,
// after a random fraction of a millisecond, so the timer's ticks fall anywhere within the
// clock's second; the pending correction is drawn from -2.50 to +2.50 s. Prints p50, p99 and
// max of the absolute error, the mean of the signed one, and the corrections that found no
// steady tick rate within 10 s, and the same figures for the corrections whose timer ticks came
// on time from the new second to the set (each within 1 ms of its period). The machine's clock is
// never touched: QUORVANE_CLOCK is forced to "virtual" when it is not set to a virtual clock
// already.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clock/calendar.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/correction_run.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"

namespace {

using namespace std::chrono_literals;

// The monotonic time of every correction tick the timer thread delivered, and the tick that set
// the clock, so that a correction whose ticks the machine delayed can be told apart.
constexpr int kTicksKept = 8192;
std::int64_t TickUs[kTicksKept];
std::atomic<int> TicksSeen{0};
std::atomic<int> AppliedTick{-1};

void TimedCorrectionTick(HWND window) {
    const int index = TicksSeen.load(std::memory_order_relaxed);
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    if (index < kTicksKept) {
        TickUs[index] = mono.tv_sec * 1000000LL + mono.tv_nsec / 1000;
        TicksSeen.store(index + 1, std::memory_order_relaxed);
    }
    CorrectionTick(window);
    if (Engine.TimerMode == kModeCoolDown && Engine.RunDone == kRunClockSet && index < kTicksKept)
        AppliedTick.store(index, std::memory_order_release);
}

// The virtual clock minus the monotonic clock in microseconds: the largest of many readings,
// since GetLocalTime cuts to whole milliseconds.
double VirtualMinusMonotonicUs() {
    double best = -1e300;
    for (int i = 0; i < 200; ++i) {
        TimeRecord t{};
        GetLocalTime(&t);
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const double virtualUs =
            (((DayNumberOf(DateNumberOf(t)) * 24.0 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) *
                1e6 +
            t.wMilliseconds * 1e3;
        best = std::max(best, virtualUs - (mono.tv_sec * 1e6 + mono.tv_nsec / 1e3));
        std::this_thread::sleep_for(20us);
    }
    return best;
}

// The machine's load average (1, 5, 15 minutes): the figures depend on it.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    return values[rank - 1];
}

} // namespace

int main(int argc, char** argv) {
    const char* clock = std::getenv("QUORVANE_CLOCK");
    if (clock == nullptr || std::strncmp(clock, "virtual", 7) != 0)
        setenv("QUORVANE_CLOCK", "virtual", 1);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;

    char pattern[] = "/tmp/quorvane-correction-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", pattern);
    settings.machine = Others;
    settings.mmTimer = 1;
    settings.showDialog = 0;
    settings.showError = 0;
    CorrectionTickHandler = TimedCorrectionTick;
    CoolDownTickHandler = CoolDownTick;
    HWND window = HeadlessWindowStart();

    const std::string loadBefore = LoadAverage();
    std::mt19937_64 random(seed);
    std::vector<double> errors, absolute, steady;
    int stuck = 0;
    for (int i = 0; i < count; ++i) {
        std::int32_t d = 0;
        while (d == 0)
            d = static_cast<std::int32_t>(random() % 501) - 250;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        TimeRecord start{2024,
                         6,
                         0,
                         12,
                         12,
                         static_cast<std::uint16_t>(random() % 50),
                         static_cast<std::uint16_t>(random() % 60),
                         static_cast<std::uint16_t>(random() % 1000)};
        SetLocalTime(&start);
        Tendency.referenceDate = 20240612;
        Tendency.referenceTime = 0;
        Tendency.tendency = 1000000;
        Tendency.appliedSinceReference = -d;

        TicksSeen = 0;
        AppliedTick = -1;
        const double before = VirtualMinusMonotonicUs();
        HeadlessWindowRun([&] {
            Engine.RunDone = kRunResultHandled;
            StartManualCorrection(window);
        });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (AppliedTick.load(std::memory_order_acquire) < 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        const int applied = AppliedTick.load(std::memory_order_acquire);
        const bool corrected = applied >= 0;
        const double after = VirtualMinusMonotonicUs();
        HeadlessWindowRun([&] {
            Engine.RunDone = kRunResultHandled;
            SetTimerMode(window, settings.displayPeriod);
        });
        if (!corrected) {
            ++stuck;
            continue;
        }
        const double error = (after - before) / 1000.0 - d * 10.0;
        errors.push_back(error);
        absolute.push_back(std::fabs(error));
        // The timer thread's ticks from the target's new second to the set, each within a
        // millisecond of its period.
        const int first = applied - Engine.CorrectionTarget;
        bool onTime = first >= 1;
        for (int k = std::max(first, 1); onTime && k <= applied; ++k)
            onTime = TickUs[k] - TickUs[k - 1] <= (Engine.CorrectionPeriod + 1) * 1000LL;
        if (onTime) steady.push_back(std::fabs(error));
    }
    HeadlessWindowStop();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);

    double mean = 0;
    for (double e : errors)
        mean += e;
    if (!errors.empty()) mean /= static_cast<double>(errors.size());
    std::printf("corrections: %zu of %d (%d found no steady tick rate within 10 s)\n",
                errors.size(), count, stuck);
    std::printf("|error| ms: p50 %.3f  p99 %.3f  max %.3f   signed mean %+.3f   period %d ms\n",
                Percentile(absolute, 0.5), Percentile(absolute, 0.99), Percentile(absolute, 1.0),
                mean, Engine.CorrectionPeriod.load());
    std::printf("of them with the timer's ticks on time from the new second to the set (%zu): "
                "|error| ms p50 %.3f  p99 %.3f  max %.3f\n",
                steady.size(), Percentile(steady, 0.5), Percentile(steady, 0.99),
                Percentile(steady, 1.0));
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), LoadAverage().c_str());
    std::printf("target: |error| p99 < 1 ms\n");
    return 0;
}
