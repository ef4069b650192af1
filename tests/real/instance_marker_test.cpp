// The single-instance marker on the real platform layer: asked for and taken in one step, so
// of copies started at the same instant exactly one gets it and the others learn that another
// copy runs; it goes with its process; and its place follows the clock in use: one place per
// machine for the machine's clock (the group's runtime directory, else a shared one, never
// where an environment variable points), the runtime directory for a virtual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/clock.h"
#include "platform/instance_marker.h"

namespace {

using namespace std::chrono_literals;
using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;

constexpr const char* kName = "This is a NUV atom";

// The probe: a copy started with QUORVANE_MARKER_PROBE=<ms> takes the marker, prints "<atom>
// <last error>", holds what it got for <ms> and ends, before any test runs (once every static
// of the platform layer is made).
class ProbeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* hold = std::getenv("QUORVANE_MARKER_PROBE");
        if (hold == nullptr) return;
        const ATOM atom = TakeMarkerAtom(kName);
        std::printf("%u %u\n", static_cast<unsigned>(atom), static_cast<unsigned>(GetLastError()));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
        std::_Exit(0);
    }
};
const auto* const Probe = ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);

class InstanceMarkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-marker-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        runtime = root + "/runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Starts a probe copy holding what it gets for `holdMs`; its output goes to `out`.
    pid_t Probe(int holdMs, const std::string& out) {
        return Spawn(
            {"/proc/self/exe"},
            {"QUORVANE_MARKER_PROBE=" + std::to_string(holdMs), "XDG_RUNTIME_DIR=" + runtime}, out);
    }
    // What a probe said: its last line (the test runner prints its own lines first).
    static std::string Said(const std::string& out) {
        const std::string text = ReadAll(out);
        const std::size_t end = text.find_last_of('\n');
        if (end == std::string::npos) return "";
        const std::size_t start = text.find_last_of('\n', end - 1);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end + 1 - (start == std::string::npos ? 0 : start + 1));
    }
    std::string root, runtime;
};

TEST_F(InstanceMarkerTest, OfCopiesStartedTogetherExactlyOneTakesIt) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> copies;
        std::vector<std::string> outs;
        for (int copy = 0; copy < 3; ++copy) {
            outs.push_back(root + "/probe." + std::to_string(round) + "." + std::to_string(copy));
            copies.push_back(Probe(600, outs.back()));
        }
        int taken = 0, refused = 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(WaitFor(copies[i], 10s), 0);
            const std::string said = Said(outs[i]);
            if (said == "49153 0\n") ++taken; // 0xC001, no error
            if (said == "0 " + std::to_string(ERROR_ALREADY_EXISTS) + "\n") ++refused;
        }
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(refused, 2);
    }
}

TEST_F(InstanceMarkerTest, ItGoesWithItsProcessAndIsHeldWhileItRuns) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Another copy holds it: this one is refused as a second copy.
    const pid_t other = Probe(1500, root + "/other");
    ASSERT_TRUE(childprocess::WaitUntil(5s, [&] { return Said(root + "/other") == "49153 0\n"; }));
    EXPECT_EQ(TakeMarkerAtom(kName), 0);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GlobalFindAtomA(kName), 0);
    // Its process ends (no clean-up of its own): this copy takes it, and keeps it.
    EXPECT_EQ(WaitFor(other, 10s), 0);
    const ATOM mine = TakeMarkerAtom(kName);
    EXPECT_NE(mine, 0);
    EXPECT_EQ(GlobalFindAtomA(kName), mine);
    EXPECT_EQ(TakeMarkerAtom(kName), mine);
    const pid_t late = Probe(0, root + "/late");
    EXPECT_EQ(WaitFor(late, 10s), 0);
    EXPECT_EQ(Said(root + "/late"), "0 " + std::to_string(ERROR_ALREADY_EXISTS) + "\n");
    GlobalDeleteAtom(mine);
    EXPECT_EQ(GlobalFindAtomA(kName), 0);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceMarkerTest, APlantedLinkIsNeitherFollowedNorTakenForACopy) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string marker = runtime + "/" + kName;
    std::filesystem::create_symlink(root + "/elsewhere", marker);
    EXPECT_EQ(TakeMarkerAtom(kName), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED); // not "another copy runs"
    EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere"));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceMarkerTest, ItsPlaceFollowsTheClockNotTheEnvironment) {
    const std::string group = root + "/group", shared = root + "/shared";
    const std::string uid = std::to_string(getuid());
    std::filesystem::create_directories(shared);
    struct Case {
        const char* what;
        bool machineClock;
        const char* groupMode; // nullptr: no group directory; "link": a link to one
        const char* runtime;   // XDG_RUNTIME_DIR, nullptr unset
        std::string expected;
        bool anyOwner;
    };
    const std::string mine = runtime;
    const Case cases[] = {
        {"machine clock, installed", true, "1770", mine.c_str(), group + "/" + kName, true},
        {"machine clock, no runtime dir", true, "1770", nullptr, group + "/" + kName, true},
        {"machine clock, build tree", true, nullptr, mine.c_str(), shared + "/" + kName, true},
        {"group directory anyone may write", true, "1777", mine.c_str(), shared + "/" + kName,
         true},
        {"a link in the group directory's place", true, "link", mine.c_str(), shared + "/" + kName,
         true},
        {"virtual clock", false, "1770", mine.c_str(), mine + "/" + kName, false},
        {"virtual clock, no runtime dir", false, "1770", nullptr,
         "/tmp/" + std::string(kName) + "." + uid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(group);
        if (c.groupMode != nullptr && std::string(c.groupMode) == "link") {
            std::filesystem::create_directories(root + "/real-group");
            std::filesystem::create_symlink(root + "/real-group", group);
        } else if (c.groupMode != nullptr) {
            std::filesystem::create_directories(group);
            chmod(group.c_str(), static_cast<mode_t>(std::strtol(c.groupMode, nullptr, 8)));
        }
        bool anyOwner = !c.anyOwner;
        EXPECT_EQ(MarkerPathFor(kName, c.machineClock, group.c_str(), shared.c_str(), c.runtime,
                                &anyOwner),
                  c.expected);
        EXPECT_EQ(anyOwner, c.anyOwner);
    }
    bool anyOwner = false;
    EXPECT_EQ(MarkerPathFor("a/b", true, group.c_str(), shared.c_str(), nullptr, &anyOwner), "");
}

} // namespace
