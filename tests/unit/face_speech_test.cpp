// The clock face's sentence for a screen reader: made of the user's time and date formats (a
// plain ISO form when they fail), the status word first while one shows, and told only when the
// minute or the status word changes, again after a new window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "fake/fake_accessible.h"
#include "ui/face_speech.h"

namespace {

TimeRecord At(int year, int month, int day, int hour, int minute, int second) {
    TimeRecord time{};
    time.wYear = static_cast<std::uint16_t>(year);
    time.wMonth = static_cast<std::uint16_t>(month);
    time.wDay = static_cast<std::uint16_t>(day);
    time.wHour = static_cast<std::uint16_t>(hour);
    time.wMinute = static_cast<std::uint16_t>(minute);
    time.wSecond = static_cast<std::uint16_t>(second);
    return time;
}

class FaceSpeechTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeAccessible::Reset();
        ForgetFaceTime();
        Engine.OverrideText.Clear();
        Engine.NowSample.Store(TimeRecord{});
    }
    void TearDown() override { Engine.OverrideText.Clear(); }

    // One tick showing `time` and `status`; what was told at it ("" nothing).
    static std::string Tick(const TimeRecord& time, const char* status) {
        Engine.NowSample.Store(time);
        Engine.OverrideText.Set(status);
        const std::size_t before = FakeAccessible::Calls().size();
        TellFaceTime(reinterpret_cast<HWND>(1));
        const std::vector<FakeAccessible::Told> calls = FakeAccessible::Calls();
        if (calls.size() == before) return "";
        EXPECT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().name, kFaceAccessibleName);
        return calls.back().value;
    }
};

TEST_F(FaceSpeechTest, ToldAtEachNewMinuteOrStatusWordAndNotAtEveryTick) {
    struct Step {
        const char* what;
        TimeRecord time;
        const char* status;
        const char* told; // "" nothing
    } const steps[] = {
        {"no time read yet", TimeRecord{}, "", ""},
        {"the first tick", At(2026, 12, 13, 14, 5, 58), "", "14:05, Sunday, 13 December 2026"},
        {"the next second", At(2026, 12, 13, 14, 5, 59), "", ""},
        {"the same second again", At(2026, 12, 13, 14, 5, 59), "", ""},
        {"a new minute", At(2026, 12, 13, 14, 6, 0), "", "14:06, Sunday, 13 December 2026"},
        {"a run shows its status word", At(2026, 12, 13, 14, 6, 1), "MODEM",
         "MODEM - 14:06, Sunday, 13 December 2026"},
        {"the run goes on", At(2026, 12, 13, 14, 6, 2), "MODEM", ""},
        {"the status word changes", At(2026, 12, 13, 14, 6, 3), "CORRECT",
         "CORRECT - 14:06, Sunday, 13 December 2026"},
        {"the run ends", At(2026, 12, 13, 14, 6, 4), "", "14:06, Sunday, 13 December 2026"},
        {"the clock is set a day back, same minute", At(2026, 12, 12, 14, 6, 5), "",
         "14:06, Saturday, 12 December 2026"},
        {"midnight", At(2026, 12, 12, 23, 59, 59), "", "23:59, Saturday, 12 December 2026"},
        {"a new day", At(2026, 12, 13, 0, 0, 0), "", "00:00, Sunday, 13 December 2026"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(Tick(step.time, step.status), step.told);
    }
    // A new window has been told nothing: the next tick tells, in the same minute.
    ForgetFaceTime();
    EXPECT_EQ(Tick(At(2026, 12, 13, 0, 0, 1), ""), "00:00, Sunday, 13 December 2026");
}

TEST_F(FaceSpeechTest, WithoutTheUsersFormatsTheSentenceIsPlain) {
    FakeAccessible::FailFormats(true);
    EXPECT_EQ(Tick(At(2026, 12, 13, 14, 5, 58), ""), "2026-12-13 14:05");
    EXPECT_EQ(FaceSpokenTime(At(2026, 1, 2, 3, 4, 5), "FAIL"), "FAIL - 2026-01-02 03:04");
}

} // namespace
