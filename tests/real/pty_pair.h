// A pseudo-terminal for the serial tests: the master end stays with the test (raw, non-blocking)
// and the slave's path is mapped to a port name through the Ports section of a scratch NUV.INI
// under a temporary XDG_CONFIG_HOME.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A temporary directory standing for the configuration and the program's directories.
class ScratchHome {
  public:
    ScratchHome() {
        char pattern[] = "/tmp/quorvane-serial-real-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
        std::filesystem::create_directories(path_ + "/config/quorvane");
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        setenv("QUORVANE_HOME", path_.c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& Path() const { return path_; }

    // Writes NUV.INI with a Ports section holding `lines` ("COM1=/dev/pts/3\n" ...).
    void MapPorts(const std::string& lines) const {
        std::ofstream(path_ + "/config/quorvane/NUV.INI") << "[Ports]\n" << lines;
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};

// The master end of a pty; the slave is opened by the code under test through its path.
class PtyPair {
  public:
    PtyPair() {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        slavePath_ = name;
        termios t = {};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // Keep one slave descriptor so that the master does not see a hang-up whenever the
        // code under test closes its own.
        slave_ = slave;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    void Send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                poll(nullptr, 0, 1);
        }
    }

    // What arrives within `ms` milliseconds (stops early once `until` has been seen).
    std::string Receive(int ms, const std::string& until = "") const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!until.empty() && got.find(until) != std::string::npos) break;
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 5) == 1 && (p.revents & POLLIN)) {
                char buffer[256];
                ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return got;
    }

    // The device vanishes: the master end goes away (and our own slave descriptor with it, so
    // the slave sees the hang-up).
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};
