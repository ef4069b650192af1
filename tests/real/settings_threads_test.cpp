// The configuration dialog changing the settings on the window thread while a run reads them
// on the reader thread: the dial command is always built from whole strings (each the old or
// the new value, never a mix of the two), and no value is read half-written. Run under
// ThreadSanitizer, an unguarded setting shows as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "clock/settings.h"
#include "link/modem.h"

namespace {

// Two values for each string, of different lengths so that a torn copy cannot pass for one.
const char* const kLines[] = {"9,", "0,,,W"};
const char* const kHosts[] = {"1-303-494-4774", "49-531-512038"};
const char* const kCommands[] = {"AT&F E1 V1", "ATZ"};

TEST(SettingsThreads, TheDialCommandIsBuiltFromWholeSettingsWhileTheDialogWritesThem) {
    settings = Settings{}; // no other thread runs yet: written directly
    std::snprintf(settings.command, sizeof settings.command, "%s", kCommands[0]);
    std::snprintf(settings.line, sizeof settings.line, "%s", kLines[0]);
    for (int i = 0; i < kHostCount; ++i)
        std::snprintf(settings.host[i], sizeof settings.host[i], "%s", kHosts[0]);
    settings.wait = 10;
    settings.displayPeriod = 100;

    // Every dial command a mix of old and new whole values can give.
    std::set<std::string> possible;
    for (const char* method : {"ATDT", "ATDP"})
        for (const char* host : kHosts) {
            possible.insert(std::string(method) + host);
            for (const char* line : kLines)
                possible.insert(std::string(method) + line + host);
        }

    std::atomic<bool> stop{false};
    std::thread dialog([&] {
        for (int n = 0; !stop.load(); ++n) {
            const int v = n & 1;
            SetSettingText(settings.command, kCommandSize, kCommands[v]);
            SetSettingText(settings.line, kLineSize, kLines[v]);
            for (int i = 0; i < kHostCount; ++i)
                SetSettingText(settings.host[i], kHostSize, kHosts[(n >> 1) & 1]);
            settings.country = static_cast<uint16_t>(n % kHostCount);
            settings.dialType = v ? Pulse : Tone;
            settings.outsideLineFirst = (n >> 2) & 1;
            settings.showDialog = v;
            settings.showError = v;
            settings.createLog = v;
            settings.updateDate = v;
            settings.machine = v ? IbmAt : Others;
            settings.os = v ? Win95 : NT;
            settings.wait = 10 + v;
            settings.tdkWait = 30 + v;
            settings.correct = v;
            settings.goodAberration = v;
            settings.mmTimer = v;
            settings.displayPeriod = 100 + 100 * v;
        }
    });

    // Stops and joins the dialog however the reading loop ends.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, dialog};

    int built = 0;
    long seen = 0;
    for (; built < 20000; ++built) {
        char dial[4 + kLineSize + kHostSize];
        BuildDialCommand(dial, sizeof dial);
        ASSERT_TRUE(possible.count(dial) == 1) << dial;
        char command[kCommandSize];
        CopySettingText(command, sizeof command, settings.command);
        ASSERT_TRUE(std::strcmp(command, kCommands[0]) == 0 ||
                    std::strcmp(command, kCommands[1]) == 0)
            << command;
        // The scalars a run reads, each whole.
        const int country = settings.country;
        ASSERT_TRUE(country >= 0 && country < kHostCount);
        const int wait = settings.wait;
        ASSERT_TRUE(wait == 10 || wait == 11) << wait;
        const int period = settings.displayPeriod;
        ASSERT_TRUE(period == 100 || period == 200) << period;
        seen += settings.showDialog + settings.showError + settings.createLog +
                settings.updateDate + settings.tdkWait + settings.correct +
                settings.goodAberration + settings.mmTimer + (settings.machine == IbmAt) +
                (settings.os == Win95);
    }
    EXPECT_GT(seen, 0);
}

} // namespace
