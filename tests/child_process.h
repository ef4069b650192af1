// Child programs of the end-to-end tests (quorvane, quorvane-sim, Xvfb, xdotool): started with
// an argument list and an environment of the test's choosing, their output to a file, waited
// for with a limit; an X display of the test's own; and the small file and polling helpers those
// tests share.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace childprocess {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` (its first element looked up in PATH unless it holds a '/') with `env`
// replacing or adding variables ("NAME=" alone removes one; CTest sets QUORVANE_CLOCK too, and of
// two entries of one name a program reads the first), stdin from /dev/null, stdout and stderr
// appended to `out`; `keepFd` (when not -1) is handed to the child as descriptor 3. Its pid, or
// -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out, int keepFd = -1) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited(*e);
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const auto& given : env)
            replaced = replaced || given.compare(0, name.size(), name) == 0;
        if (!replaced) environment.push_back(inherited);
    }
    for (const auto& given : env)
        if (given.back() != '=') environment.push_back(given);
    std::vector<char*> args, envs;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envs.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits at most `limit` for `pid` to end; its exit status (128 + signal when killed), or -1.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Polls `ready` every 50 ms until it holds or `limit` has passed.
template <typename Ready>
bool WaitUntil(std::chrono::milliseconds limit, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Starts Xvfb with a screen of `screen` ("800x600x24") on a display of its own choosing, its
// output to `out` and its pid in `*xvfb`; the display's name (":N"), or "" when it gives none
// within 15 s.
inline std::string StartXvfb(const char* screen, const std::string& out, pid_t* xvfb) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return "";
    *xvfb = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, out,
                  ready[1]);
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (*xvfb > 0 && std::chrono::steady_clock::now() < until &&
           number.find('\n') == std::string::npos) {
        if (poll(&wait, 1, 100) <= 0) continue;
        char chunk[16];
        const ssize_t got = read(ready[0], chunk, sizeof chunk);
        if (got <= 0) break;
        number.append(chunk, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) return "";
    return ":" + number.substr(0, number.find('\n'));
}

} // namespace childprocess
