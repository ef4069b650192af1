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
// steady tick rate within 10 s. The machine's clock is never touched: QUORVANE_CLOCK is forced
// to "virtual" when it is not set to a virtual clock already.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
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
    CorrectionTickHandler = CorrectionTick;
    CoolDownTickHandler = CoolDownTick;
    HWND window = HeadlessWindowStart();

    std::mt19937_64 random(seed);
    std::vector<double> errors, absolute;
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

        const double before = VirtualMinusMonotonicUs();
        HeadlessWindowRun([&] {
            Engine.RunDone = kRunResultHandled;
            StartManualCorrection(window);
        });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (Engine.RunDone != kRunClockSet && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        const bool corrected = Engine.RunDone == kRunClockSet;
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
    return 0;
}
