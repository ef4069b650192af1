// ZIZODI: S finds the clock discipline daemons among the running programs and reports them in
// one line without any right; G writes the virtual clock's battery clock (its rtc= file), which
// the virtual clock then reads back, and never anything when it may not. Every run here is on
// the virtual clock: G never comes near the machine's battery clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "clock/time_record.h"
#include "platform/common/time_fields.h"
#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

namespace {

using namespace std::chrono_literals;
using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;

class ZizodiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-zizodi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Runs ZIZODI with `argument` and QUORVANE_CLOCK=`clock`; its exit status, output in `out`.
    int Run(const std::string& argument, const std::string& clock, std::string* out) {
        const std::string file = root + "/out." + std::to_string(++runs);
        const pid_t pid = Spawn({ZIZODI_BINARY, argument}, {"QUORVANE_CLOCK=" + clock}, file);
        EXPECT_GT(pid, 0);
        const int status = WaitFor(pid, 10s);
        *out = ReadAll(file);
        return status;
    }

    // The battery clock the virtual clock `clock` reads now, as seconds since the epoch.
    static std::int64_t BatteryClockOf(const std::string& clock, bool* read) {
        std::string error;
        const ClockSource* source = ClockSourceFor(clock.c_str(), &error);
        TimeRecord fields{};
        *read = source != nullptr && source->readRtc(&fields) != 0;
        std::tm tm = TmOf(fields);
        return static_cast<std::int64_t>(std::mktime(&tm));
    }

    std::string root;
    int runs = 0;
};

TEST_F(ZizodiTest, FindsTheDisciplineDaemonsInAProcessTable) {
    // A planted process table: daemons by their kernel command names (systemd-timesyncd is
    // cut to 15 characters there), other programs, and entries that are no process.
    struct Entry {
        const char* directory;
        const char* comm; // nullptr: no comm file
    };
    const Entry entries[] = {
        {"812", "chronyd\n"}, {"77", "systemd-timesyn\n"}, {"1000", "ntpd\n"},    {"5", "bash\n"},
        {"6", "chronydX\n"},  {"7", "xchronyd\n"},         {"self", "chronyd\n"}, {"8x", "ntpd\n"},
        {"9", nullptr},       {"4242", "ptp4l\n"},
    };
    for (const Entry& e : entries) {
        std::filesystem::create_directories(root + "/" + e.directory);
        if (e.comm != nullptr) std::ofstream(root + "/" + e.directory + "/comm") << e.comm;
    }
    const auto found = FindDisciplineDaemons(root.c_str());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].name, "systemd-timesyncd");
    EXPECT_EQ(found[0].pid, 77);
    EXPECT_EQ(found[1].name, "chronyd");
    EXPECT_EQ(found[1].pid, 812);
    EXPECT_EQ(found[2].name, "ntpd");
    EXPECT_EQ(found[3].name, "ptp4l");
    EXPECT_TRUE(FindDisciplineDaemons((root + "/missing").c_str()).empty());
}

TEST_F(ZizodiTest, SReportsARunningDaemonInOneLineWithoutAnyRight) {
    // A process that calls itself chronyd, as the daemon's command name reads.
    const pid_t daemon = fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
        prctl(PR_SET_NAME, "chronyd");
        pause();
        _exit(0);
    }
    std::this_thread::sleep_for(100ms);
    std::string out;
    const int status = Run("S", "virtual", &out);
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("ZIZODI S: the clock in use is virtual", 0), 0u) << out;
    EXPECT_NE(out.find("chronyd (pid " + std::to_string(daemon) + ")"), std::string::npos) << out;
    EXPECT_NE(out.find("kernel NTP state: "), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one line

    // As the user nobody, who holds no right at all, the report is the same kind.
    if (geteuid() == 0) {
        chmod(root.c_str(), 0755);
        const pid_t pid = Spawn(
            {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", ZIZODI_BINARY, "S"},
            {"QUORVANE_CLOCK=virtual"}, root + "/nobody.out");
        EXPECT_EQ(WaitFor(pid, 10s), 0);
        EXPECT_EQ(ReadAll(root + "/nobody.out").rfind("ZIZODI S: ", 0), 0u)
            << ReadAll(root + "/nobody.out");
    }
}

TEST_F(ZizodiTest, GWritesTheVirtualBatteryClockThatTheVirtualClockReadsBack) {
    const std::string rtc = root + "/rtc";
    const std::string clock = "virtual:offset=7200s,rtc=" + rtc;
    bool read = false;
    // Never written: the battery clock reads the virtual time itself.
    const std::int64_t before = BatteryClockOf("virtual:offset=-86400s,rtc=" + rtc, &read);
    EXPECT_TRUE(read);
    EXPECT_NEAR(static_cast<double>(before), static_cast<double>(std::time(nullptr) - 86400), 2);

    std::string out;
    ASSERT_EQ(Run("G", clock, &out), 0) << out;
    EXPECT_NE(out.find("battery clock (" + rtc + ") set to"), std::string::npos) << out;
    // Another virtual clock, a day behind, reads the battery clock that G left: two hours
    // ahead of the machine's clock, as the clock G read.
    const std::int64_t after = BatteryClockOf("virtual:offset=-86400s,rtc=" + rtc, &read);
    EXPECT_TRUE(read);
    EXPECT_NEAR(static_cast<double>(after), static_cast<double>(std::time(nullptr) + 7200), 1.5);
    const std::string written = ReadAll(rtc);

    // No right to set the clock, or an argument it does not know: nothing is written.
    EXPECT_EQ(Run("G", "virtual:offset=-3600s,privilege=none,rtc=" + rtc, &out), 1);
    EXPECT_NE(out.find("no right"), std::string::npos) << out;
    for (const char* argument : {"", "s", "GG", "X"}) {
        EXPECT_EQ(Run(argument, clock, &out), 2) << argument;
        EXPECT_NE(out.find("usage: ZIZODI S"), std::string::npos) << out;
    }
    EXPECT_EQ(ReadAll(rtc), written);

    // Without a battery clock of its own the virtual clock has nothing to write.
    EXPECT_EQ(Run("G", "virtual:offset=60s", &out), 0);
    EXPECT_NE(out.find("nothing to write"), std::string::npos) << out;

    // A link planted in the battery clock's place is replaced, never written through.
    std::filesystem::remove(rtc);
    std::ofstream(root + "/target") << "keep\n";
    std::filesystem::create_symlink(root + "/target", rtc);
    EXPECT_EQ(Run("G", clock, &out), 0) << out;
    EXPECT_EQ(ReadAll(root + "/target"), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(rtc));

    // A record that is no number: the battery clock cannot be read (as a broken one).
    std::ofstream(rtc, std::ios::trunc) << "twelve o'clock\n";
    BatteryClockOf("virtual:rtc=" + rtc, &read);
    EXPECT_FALSE(read);
}

// G holds no right itself: it runs the clock helper, installed in libexec/quorvane/ (ZIZODI in
// lib/quorvane/) or beside it in a build tree, with nothing but its arguments, and relays its
// one line and its outcome. Without a helper nothing is written.
TEST_F(ZizodiTest, GRunsTheClockHelperFoundWhereItIsInstalled) {
    namespace fs = std::filesystem;
    const std::string rtc = root + "/rtc";
    const std::string clock = "virtual:offset=7200s,rtc=" + rtc;
    auto place = [&](const std::string& directory, const std::string& from,
                     const std::string& name) {
        fs::create_directories(root + "/" + directory);
        fs::copy_file(from, root + "/" + directory + "/" + name);
        return root + "/" + directory + "/" + name;
    };
    auto runG = [&](const std::string& zizodi, std::string* out) {
        const std::string file = root + "/out." + std::to_string(++runs);
        const pid_t pid = Spawn({zizodi, "G"}, {"QUORVANE_CLOCK=" + clock, "PLANTED=yes"}, file);
        const int status = WaitFor(pid, 10s);
        *out = ReadAll(file);
        return status;
    };
    std::string out;
    // Alone, without a helper: refused, and the battery clock is left alone.
    EXPECT_EQ(runG(place("alone", ZIZODI_BINARY, "ZIZODI"), &out), 1) << out;
    EXPECT_NE(out.find("no clock helper"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(rtc));

    // Installed: the real helper writes the virtual battery clock.
    const std::string installed = place("prefix/lib/quorvane", ZIZODI_BINARY, "ZIZODI");
    place("prefix/libexec/quorvane", QUORVANE_CLOCK_HELPER, "quorvane-clock");
    EXPECT_EQ(runG(installed, &out), 0) << out;
    EXPECT_EQ(out.rfind("ZIZODI G: the virtual clock's battery clock (" + rtc + ") set to", 0), 0u)
        << out;
    EXPECT_TRUE(fs::exists(rtc));

    // Helpers of our own beside ZIZODI show what it is given and how its outcome is relayed.
    const std::string beside = place("tree", ZIZODI_BINARY, "ZIZODI");
    struct Case {
        const char* script; // the helper's body, a shell script
        int status;         // ZIZODI's exit status
        const char* line;   // what ZIZODI reports
        const char* also;   // and this too, or null
    };
    const Case cases[] = {
        {"printf 'ZIZODI G:'; printf ' %s|' \"$@\"; printf 'env %s\\n' \"$(wc -c < "
         "/proc/$$/environ)\"",
         0, "ZIZODI G: --write-battery-clock| --clock| virtual:offset=7200s,rtc=", "|env 0\n"},
        {"echo 'ZIZODI G: refused'; exit 1", 1, "ZIZODI G: refused", nullptr},
        {"kill -9 $$", 1, "ZIZODI G: the clock helper", "(signal 9)"},
        {"exit 3", 1, "(exit status 3)", nullptr},
    };
    for (const Case& c : cases) {
        const std::string helper = root + "/tree/quorvane-clock";
        std::ofstream(helper, std::ios::trunc) << "#!/bin/sh\n" << c.script << "\n";
        chmod(helper.c_str(), 0755);
        EXPECT_EQ(runG(beside, &out), c.status) << c.script << ": " << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.script << ": " << out;
        if (c.also != nullptr) {
            EXPECT_NE(out.find(c.also), std::string::npos) << c.script << ": " << out;
        }
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one line
    }
}

TEST_F(ZizodiTest, AMalformedClockChoiceIsRefusedForBothArguments) {
    // Refused at once, with its reason: no clock is guessed.
    std::string out;
    for (const char* argument : {"S", "G"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(argument, "virtual:rtc=relative", &out), 2) << out;
        EXPECT_NE(out.find("QUORVANE_CLOCK"), std::string::npos) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    }
}

} // namespace
