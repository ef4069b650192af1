// bench_sync: synchronizes the VIRTUAL clock with quorvane-sim over a pty again and again and
// reports, over all of them, the delay from the simulator's write of the on-time line's end to
// the clock being set, and the error of the set clock against the simulator's clock.
//
//   bench_sync [COUNT]        COUNT synchronizations (default 50, at least 1)
//
// Each synchronization is a whole call: port opened, modem reset and initialised, the number
// dialled, the time code read, the clock set, the end-of-call sequence, the port closed. The
// machine's clock is never touched: the program forces QUORVANE_CLOCK=virtual.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "platform/headless/headless_window.h"
#include "pty_pair.h"
#include "sim_session.h"

namespace {

using namespace simsession;

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    std::size_t rank = static_cast<std::size_t>(q * double(sorted.size()) + 0.999999);
    if (rank < 1) rank = 1;
    return sorted[std::min(rank, sorted.size()) - 1];
}

void Report(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-34s p50 %8.3f ms   p99 %8.3f ms   max %8.3f ms\n", name,
                Percentile(values, 0.50), Percentile(values, 0.99),
                values.empty() ? 0.0 : values.back());
}

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 50;
    if (count < 1) {
        std::fprintf(stderr, "usage: bench_sync [COUNT]\n");
        return 2;
    }
    setenv("QUORVANE_CLOCK", "virtual", 1); // never the machine's clock
    setenv("TZ", "UTC", 1);
    tzset();

    ScratchHome home;
    Simulator sim({"--offset-ms", "11820000", "--ring-ms", "100", "--no-banner"},
                  home.Path() + "/sim-record.jsonl");
    if (!sim.Ok()) {
        std::fprintf(stderr, "bench_sync: quorvane-sim did not start (is it built?)\n");
        return 1;
    }
    home.MapPorts("COM1=" + sim.Pty() + "\n");
    FillModuleDirectory();
    ResetEngineState();
    settings = Settings{};
    std::snprintf(settings.command, sizeof settings.command, "%s", "ATZ");
    std::snprintf(settings.line, sizeof settings.line, "%s", "0,");
    for (int i = 0; i < kHostCount; ++i)
        std::snprintf(settings.host[i], sizeof settings.host[i], "%s",
                      TimeServiceTable[i].DefaultNumber);
    settings.dontSynchronize = 1;
    settings.dontCorrect = 1;
    settings.tdkWait = 0;
    settings.showDialog = 0;
    settings.showError = 0;
    HWND window = HeadlessWindowStart();
    ConnectionRecord record;
    SetConnectionOf(window, &record);

    std::vector<double> delays, errors, absErrors;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        CallResult r = RunCall(window, 30000);
        if (!r.closed || r.runDone == 0) {
            ++failed;
            std::fprintf(stderr, "synchronization %d failed (error %d)\n", i + 1, r.error);
            continue;
        }
        SetMeasure m = MeasureSet(sim.Record(), SecondOf(Engine.ClockSample.Load()),
                                  VirtualMinusMonotonicNs());
        if (!m.found) {
            ++failed;
            std::fprintf(stderr, "synchronization %d: no on-time line in the record\n", i + 1);
            continue;
        }
        delays.push_back(m.delayNs / 1e6);
        errors.push_back(m.errorNs / 1e6);
        absErrors.push_back(std::abs(m.errorNs) / 1e6);
        std::fprintf(stderr, "%3d  delay %7.3f ms  error %+7.3f ms\n", i + 1, m.delayNs / 1e6,
                     m.errorNs / 1e6);
    }
    SetConnectionOf(window, nullptr);
    HeadlessWindowStop();
    sim.Stop();

    std::printf("%d synchronizations over a pty, %d failed\n", count, failed);
    Report("line end -> clock set (delay)", delays);
    Report("set clock - simulator clock", errors);
    Report("|set clock - simulator clock|", absErrors);
    return failed == 0 ? 0 : 1;
}
