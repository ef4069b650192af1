// The program in this process against quorvane-sim on a real pty: the simulator started with
// the test's options and COM1 of the settings pointed at its pty, its record of what it saw
// counted, and the program pumped until a condition holds. The simulator is killed at the end.
#pragma once

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "child_process.h"
#include "qt/support/program_fixture.h"

class SimulatorRunFixture : public ProgramFixture {
  protected:
    void TearDown() override {
        if (sim > 0) {
            kill(sim, SIGKILL);
            waitpid(sim, nullptr, 0);
            sim = -1;
        }
        ProgramFixture::TearDown();
    }

    // Starts the simulator with `args` and points COM1 of the settings (with `extraKeys`) at
    // its pty.
    void StartSimulator(const std::vector<std::string>& args, const std::string& extraKeys) {
        record = root + "/sim.jsonl";
        std::vector<std::string> argv = {QUORVANE_SIM_BINARY, "--quiet", "--record", record};
        argv.insert(argv.end(), args.begin(), args.end());
        sim = childprocess::Spawn(argv, {}, root + "/sim.out");
        ASSERT_GT(sim, 0);
        std::string pty;
        ASSERT_TRUE(childprocess::WaitUntil(std::chrono::seconds(10), [&] {
            std::smatch found;
            const std::string out = childprocess::ReadAll(root + "/sim.out");
            if (std::regex_search(out, found, std::regex("PTY (\\S+)"))) pty = found[1];
            return !pty.empty();
        })) << childprocess::ReadAll(root + "/sim.out");
        WriteSettings(extraKeys);
        std::string ini = ReadText(configDir + "/NUV.INI");
        const std::string planted = root + "/no-such-port";
        ini.replace(ini.find(planted), planted.size(), pty);
        std::ofstream(configDir + "/NUV.INI", std::ios::trunc) << ini;
    }

    // How many events of the simulator's record hold `text`.
    int Events(const std::string& text) const {
        const std::string all = ReadText(record);
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // Lets the program run until `done` holds, at most `limitMs`.
    static bool PumpUntil(const std::function<bool()>& done, int limitMs) {
        for (int ms = 0; ms < limitMs && !done(); ms += 50)
            Pump(50);
        return done();
    }

    pid_t sim = -1;     // quorvane-sim, or -1
    std::string record; // its record of what it saw (JSON lines)
};
