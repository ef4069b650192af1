// The scaffolding of an end-to-end test that runs the real program: a scratch root with the
// program's directories (config, home, runtime), its settings, quorvane-sim and Xvfb started
// on request, and every child still running killed at the end. The root is removed after a
// test that passed and kept, with a line that says where, after one that failed.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"

class ProgramRunTest : public ::testing::Test {
  protected:
    // In every environment a program is started with: it never reaches the developer's own
    // session bus (notifications, tray), also when the test is run outside CTest.
    static constexpr const char* kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";

    void SetUp() override {
        char pattern[] = "/tmp/quorvane-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* dir : {"/config", "/config/quorvane", "/home", "/runtime"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0);
    }
    void TearDown() override {
        for (pid_t pid : {program, sim, xvfb})
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        if (HasFailure())
            std::printf("the files of the failed run are kept in %s\n", root.c_str());
        else
            (void)!system(("rm -rf '" + root + "'").c_str());
    }

    // NUV.INI with every setting given: the machine `machine` ("PC", "IBM"), an automatic
    // synchronization at the start, COM1 mapped to `port`.
    void WriteSettings(const std::string& port, const char* machine = "PC") {
        std::ofstream ini(root + "/config/quorvane/NUV.INI");
        ini << "[NUV]\nCountry=0\nCom=1\nBaud=9600\nDialType=T\nCommand=AT&F\nLine=\n"
               "Host1=1-303-494-4774\nInterval=7\nWait=10\nInterrupt=5\n"
               "Options=0,0,1,0,1,0,0,1,2\nMachine="
            << machine
            << "\nPower=1\nShowDate=0\nOS=NT\nM.M.Timer=1\n"
               "Position=60,60,460,260,0,0,0\nTdkWait=3\n[Ports]\nCOM1="
            << port << "\n";
    }

    // Starts quorvane-sim (with `extra` options), its record in sim.jsonl and its output in
    // sim.out; the pty's path it prints, or "" when there is none within 10 s.
    std::string StartSimulator(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> command = {
            QUORVANE_SIM_BINARY, "--quiet", "--ring-ms", "500", "--record", root + "/sim.jsonl"};
        command.insert(command.end(), extra.begin(), extra.end());
        sim = childprocess::Spawn(command, {}, root + "/sim.out");
        std::string pty;
        childprocess::WaitUntil(std::chrono::seconds(10), [&] {
            std::smatch found;
            const std::string out = childprocess::ReadAll(root + "/sim.out");
            if (sim > 0 && std::regex_search(out, found, std::regex("PTY (\\S+)"))) pty = found[1];
            return sim <= 0 || !pty.empty();
        });
        return pty;
    }

    // Starts Xvfb with a screen of `screen` ("800x600x24") on a display of its own choosing; its
    // name (":N"), or "" when it gives none within 15 s.
    std::string StartDisplay(const char* screen) {
        return childprocess::StartXvfb(screen, root + "/xvfb.out", &xvfb);
    }

    std::string root;
    pid_t sim = -1, program = -1, xvfb = -1;
};
