// drift_sim: how far the clock strays over simulated weeks, with the correction runs and
// without them. The engine (idle schedule, run-finished step), the tendency model and the
// correction run are driven through the fake platform; the fake clock drifts at a given rate,
// optionally wandering like a crystal whose temperature changes over the day. The simulated
// time service's time is the truth: at each due synchronization the clock is set to it and the
// tendency model learns as the code phase makes it do (SetClock, then UpdateTendency).
//
//   drift_sim [--drift PPM] [--wander PPM] [--walk PPM] [--seed N] [--days N] [--interval D]
//             [--adjust-int H] [--correct N] [--warmup D] [--tick-phase MS]
//
//   --drift PPM      the clock gains PPM parts per million (default 11.57: one second a day)
//   --wander PPM     amplitude of a daily temperature-like swing of the rate (default 0)
//   --walk PPM       a random walk of the rate, PPM per square root of a day (default 0)
//   --seed N         seed of the walk (default 1)
//   --days N         the measured span (default 30)
//   --interval D     days between synchronizations, the Interval setting (default 7)
//   --adjust-int H   hours between corrections, the AdjustInt setting (default 1)
//   --correct N      the Correct setting, least correction in tenths of a second (default 0)
//   --warmup D       days simulated before the measured span (default: two intervals). The
//                    first synchronization sets the reference, the second learns the drift,
//                    and each later one learns it again over its own interval. From then on
//                    the program runs as it will for good.
//   --tick-phase MS  where the correction timer's 5 ms ticks fall behind the clock's second
//                    boundaries, 0-4 ms (default: drawn afresh for each correction, as a timer
//                    armed at an arbitrary moment falls). The new second is seen on the first
//                    tick after it, so the target tick comes this much after its instant; the
//                    set is made as of the instant, so this no longer moves the clock.
//
// A synchronization measures the clock as the program does with its connected timer's ticks
// on the second's boundaries: 200 a second, the ticks counted since the clock's second began
// (the fraction of the second truncated to the tick and then to the centisecond).
//
// It prints the worst and the 99th percentile of the absolute clock error, sampled every
// simulated second of the measured span, with corrections and without them (the same drift,
// Options 3 "no automatic correction" on), and their ratios. Everything is simulated: every
// run prints the same figures for the same options. DRIFT_SIM_TRACE=1 in the environment also
// prints each synchronization (how far off the clock was, the offset the tendency model
// measured and the tendency it keeps) and each correction (the clock's error before and after
// the set, the amount pending and the amount recorded as applied).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/correction_run.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr double kPi = 3.14159265358979323846;

struct Options {
    double driftPpm = 11.57;
    double wanderPpm = 0;
    double walkPpm = 0;
    std::uint64_t seed = 1;
    int days = 30;
    int interval = 7;
    int adjustInt = 1;
    int correct = 0;
    int warmup = -1;
    int tickPhase = -1; // -1: a different one at each correction, from the seed
};

// The drifting crystal: its rate in ppm at each simulated day, and the clock it drives.
class Crystal {
  public:
    Crystal(const Options& options) : options_(options), random_(options.seed) {}

    // Moves the truth by `ms`; returns how far the clock moved (ms plus the drift carried).
    std::int64_t Advance(std::int64_t ms) {
        elapsedMs_ += ms;
        // The walk moves once a simulated minute by a normal step.
        while (elapsedMs_ >= nextWalkMs_) {
            nextWalkMs_ += 60'000;
            walk_ += options_.walkPpm * std::sqrt(1.0 / 1440.0) * Normal();
        }
        const double day = static_cast<double>(elapsedMs_) / kMsPerDay;
        const double rate =
            options_.driftPpm + options_.wanderPpm * std::sin(2 * kPi * day) + walk_;
        carry_ += rate * 1e-6 * static_cast<double>(ms);
        const std::int64_t whole = static_cast<std::int64_t>(std::floor(carry_));
        carry_ -= static_cast<double>(whole);
        return ms + whole;
    }

  private:
    // A standard normal number from the seeded generator (Box-Muller; no library
    // distribution, so the figures do not depend on the standard library).
    double Normal() {
        const double u1 = (static_cast<double>(random_() >> 11) + 1.0) * 0x1.0p-53;
        const double u2 = static_cast<double>(random_() >> 11) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
    }

    const Options& options_;
    std::mt19937_64 random_;
    std::int64_t elapsedMs_ = 0;
    std::int64_t nextWalkMs_ = 0;
    double walk_ = 0;
    double carry_ = 0;
};

struct Outcome {
    std::vector<double> errorsMs; // |clock - truth| once a measured second
    int corrections = 0;
    int synchronizations = 0;
};

class Simulation {
  public:
    Simulation(const Options& options, bool correct, const std::string& directory)
        : options_(options), crystal_(options), phases_(options.seed ^ 0x5EEDu) {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        ResetEngineState();
        settings = Settings{};
        settings.machine = Others;
        settings.interval = options.interval;
        settings.adjustInt = options.adjustInt;
        settings.correct = options.correct;
        settings.dontCorrect = correct ? 0 : 1;
        settings.showDialog = 0;
        settings.showError = 0;
        ClearAllErrors();
        Tendency.referenceDate = 0;
        Tendency.referenceTime = 0;
        Tendency.appliedSinceReference = 0;
        Tendency.tendency = 0;
        Tendency.clockPhase = 0;
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", directory.c_str());
        CorrectionTickHandler = CorrectionTick;
        CoolDownTickHandler = CoolDownTick;
        window_ = FakeWindow::Window();
        FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_TIMER) OnWindowTimer(w);
            if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE)
                OnSetTimerModeCommand(w, lParam);
        });
        // Truth and clock agree at the start, half a minute into a Monday.
        truthMs_ = FakeClock::MillisecondsOf(TimeRecord{2026, 1, 0, 5, 0, 0, 30, 0});
        startMs_ = truthMs_;
        FakeClock::Set(FakeClock::RecordAt(truthMs_));
        SetTimerMode(window_, settings.displayPeriod);
    }

    Outcome Run() {
        const int warmup = options_.warmup >= 0 ? options_.warmup : 2 * options_.interval;
        const std::int64_t measureFrom = truthMs_ + warmup * kMsPerDay;
        const std::int64_t end = measureFrom + options_.days * kMsPerDay;
        Outcome outcome;
        std::int64_t sinceClear = 0;
        while (truthMs_ < end) {
            // The idle mode, one tick a second (its window timer runs faster, but only new
            // seconds do anything).
            StepIdleSecond();
            if (truthMs_ >= measureFrom) {
                const double error = static_cast<double>(ClockMs() - truthMs_);
                outcome.errorsMs.push_back(std::fabs(error));
            }
            if (Engine.TimerMode == kModeRun) PlayTheRun(outcome);
            if (++sinceClear == 100000) {
                FakeWindow::ClearCalls();
                sinceClear = 0;
            }
        }
        return outcome;
    }

  private:
    static std::int64_t ClockMs() { return FakeClock::MillisecondsOf(FakeClock::Now()); }
    static bool Tracing() { return std::getenv("DRIFT_SIM_TRACE") != nullptr; }
    // The clock's error to the nanosecond (a set as of an earlier instant leaves it between
    // milliseconds).
    std::int64_t ClockErrorNs() const {
        return FakeClock::LocalNanoseconds() - truthMs_ * 1'000'000;
    }
    double Day() const { return static_cast<double>(truthMs_ - startMs_) / kMsPerDay; }

    void StepIdleSecond() {
        const std::int64_t clockMoves = crystal_.Advance(1000);
        truthMs_ += 1000;
        FakeClock::Advance(clockMoves);
        OnWindowTimer(window_);
    }

    // One millisecond of the fake platform: timers and posted messages are delivered.
    void StepMillisecond() {
        const std::int64_t clockMoves = crystal_.Advance(1);
        truthMs_ += 1;
        FakeWindow::Run(1); // moves the clock by 1 ms
        if (clockMoves != 1) FakeClock::Advance(clockMoves - 1);
    }

    // What the run does once its waiting phase is over: synchronize when due, else decide on a
    // correction and let it run to its end on the (fake) multimedia timer.
    void PlayTheRun(Outcome& outcome) {
        Engine.MMInUse = settings.mmTimer;
        if (Engine.SyncRequested != 0) {
            Synchronize();
            ++outcome.synchronizations;
            return;
        }
        // Where the correction timer's ticks fall within each 5 ms of the clock's second: the
        // timer is armed when the clock's milliseconds are that far past a multiple of 5.
        const int tickPhase =
            options_.tickPhase >= 0 ? options_.tickPhase : static_cast<int>(phases_() % 5);
        while (((ClockMs() % 5) + 5) % 5 != tickPhase)
            StepMillisecond();
        const std::int32_t pending = PendingCorrection();
        const std::int32_t appliedBefore = Tendency.appliedSinceReference;
        DecideCorrection(window_);
        if (Engine.TimerMode != kModeCorrection) return;
        const std::size_t setsBefore = FakeClock::Sets().size();
        std::int64_t errorBeforeNs = 0;
        std::int64_t errorAfterNs = 0;
        for (int ms = 0; ms < 60000 && Engine.TimerMode != settings.displayPeriod; ++ms) {
            const std::size_t sets = FakeClock::Sets().size();
            const std::int64_t errorNs = ClockErrorNs();
            StepMillisecond();
            if (FakeClock::Sets().size() != sets) {
                errorBeforeNs = errorNs;
                errorAfterNs = ClockErrorNs();
            }
        }
        if (FakeClock::Sets().size() > setsBefore) {
            ++outcome.corrections;
            if (Tracing())
                std::fprintf(stderr,
                             "correction at day %.4f: clock off by %+.3f ms, set by %+d cs to "
                             "%+.3f ms, recorded %+d cs\n",
                             Day(), static_cast<double>(errorBeforeNs) / 1e6, pending,
                             static_cast<double>(errorAfterNs) / 1e6,
                             Tendency.appliedSinceReference - appliedBefore);
        }
        if (Engine.TimerMode != settings.displayPeriod) {
            std::fprintf(stderr, "drift_sim: a correction did not end within a minute\n");
            std::exit(1);
        }
    }

    // The service's line ends on a whole second of the truth; the clock is set to it there and
    // the tendency model learns from what the clock read at that moment.
    void Synchronize() {
        while (truthMs_ % 1000 != 0)
            StepMillisecond();
        const TimeRecord oldTime = FakeClock::Now();
        const TimeRecord newTime = FakeClock::RecordAt(truthMs_);
        EnableClockPrivilege();
        Engine.ClockSample.Store(newTime);
        SetClock(newTime);
        DisableClockPrivilege();
        // 200 ticks a second: the ticks counted since the clock's second began.
        // The pending amount UpdateTendency counts as applied (nothing moves in between).
        const std::int32_t pending = PendingCorrection();
        const std::int32_t residual =
            UpdateTendency(newTime, oldTime, oldTime.wMilliseconds / 5, 200);
        if (Tracing())
            std::fprintf(stderr,
                         "sync at day %.4f, clock off by %+d ms, measured %+d cs (%+d pending, "
                         "%+d residual), tendency %d\n",
                         Day(), static_cast<int>(FakeClock::MillisecondsOf(oldTime) - truthMs_),
                         residual + pending, pending, residual,
                         static_cast<int>(Tendency.tendency));
        Engine.RunDone = kRunClockSet;
        SetTimerMode(window_, settings.displayPeriod);
    }

    const Options& options_;
    Crystal crystal_;
    std::mt19937_64 phases_;
    HWND window_ = nullptr;
    std::int64_t truthMs_ = 0;
    std::int64_t startMs_ = 0;
};

double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    return values[rank - 1];
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        if (end == value || *end != '\0') return false;
        if (name == "--drift")
            options->driftPpm = number;
        else if (name == "--wander")
            options->wanderPpm = number;
        else if (name == "--walk")
            options->walkPpm = number;
        else if (name == "--seed")
            options->seed = static_cast<std::uint64_t>(number);
        else if (name == "--days" && number >= 1)
            options->days = static_cast<int>(number);
        else if (name == "--interval" && number >= 1 && number <= 99)
            options->interval = static_cast<int>(number);
        else if (name == "--adjust-int" && number >= 1 && number <= 12)
            options->adjustInt = static_cast<int>(number);
        else if (name == "--correct" && number >= 0 && number <= 9)
            options->correct = static_cast<int>(number);
        else if (name == "--warmup" && number >= 0)
            options->warmup = static_cast<int>(number);
        else if (name == "--tick-phase" && number >= 0 && number <= 4)
            options->tickPhase = static_cast<int>(number);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: drift_sim [--drift PPM] [--wander PPM] [--walk PPM] [--seed N] "
                     "[--days N] [--interval D] [--adjust-int H] [--correct N] [--warmup D] "
                     "[--tick-phase MS]\n");
        return 2;
    }
    char pattern[] = "/tmp/quorvane-drift-sim-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("drift_sim: mkdtemp");
        return 1;
    }
    const std::string directory = pattern;

    Outcome with = Simulation(options, true, directory).Run();
    Outcome without = Simulation(options, false, directory).Run();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const double worstWith = Percentile(with.errorsMs, 1.0);
    const double p99With = Percentile(with.errorsMs, 0.99);
    const double worstWithout = Percentile(without.errorsMs, 1.0);
    const double p99Without = Percentile(without.errorsMs, 0.99);
    std::printf("drift %+.2f ppm, wander %.2f ppm, walk %.2f ppm/sqrt(day), seed %llu\n",
                options.driftPpm, options.wanderPpm, options.walkPpm,
                static_cast<unsigned long long>(options.seed));
    if (options.tickPhase >= 0)
        std::printf("correction ticks %d ms after each 5 ms of the clock's second\n",
                    options.tickPhase);
    else
        std::printf("correction ticks 0-4 ms after each 5 ms of the clock's second, drawn for "
                    "each correction\n");
    std::printf("%d days measured after %d days of warm-up; synchronization every %d days, "
                "corrections every %d h, Correct %d\n",
                options.days, options.warmup >= 0 ? options.warmup : 2 * options.interval,
                options.interval, options.adjustInt, options.correct);
    std::printf("with corrections:    worst %9.1f ms  p99 %9.1f ms  (%d corrections, %d syncs)\n",
                worstWith, p99With, with.corrections, with.synchronizations);
    std::printf("without corrections: worst %9.1f ms  p99 %9.1f ms  (%d syncs)\n", worstWithout,
                p99Without, without.synchronizations);
    std::printf("ratio (without / with): worst %.1f  p99 %.1f\n",
                worstWith > 0 ? worstWithout / worstWith : 0.0,
                p99With > 0 ? p99Without / p99With : 0.0);
    return 0;
}
