// The built clock helper (quorvane-clock), started here as the program starts it: its end of a
// SOCK_SEQPACKET socket pair on descriptor 3. It serves the virtual clock: a set moves the
// offset in the memory file handed over by exactly what was asked; whatever else arrives is
// answered EINVAL and the helper serves on; between requests it holds CAP_SYS_TIME permitted
// at most and nothing effective, with no environment. On the machine's clock it is only ever
// asked whether it holds the right, and only after capsh has taken that right away.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock_helper/clock_protocol.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kClockRightBit = 1ull << 25; // CAP_SYS_TIME

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HaveCapsh() {
    return access("/usr/sbin/capsh", X_OK) == 0 || access("/sbin/capsh", X_OK) == 0;
}

std::string Capsh() {
    return access("/usr/sbin/capsh", X_OK) == 0 ? "/usr/sbin/capsh" : "/sbin/capsh";
}

// The argument list that runs the helper with `args` after capsh has dropped CAP_SYS_TIME from
// the bounding set: neither the shell it starts nor the helper can hold the right.
std::vector<std::string> WithoutClockRight(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Capsh(), "--drop=cap_sys_time", "--",
                                     "-c",    "exec \"$0\" \"$@\"",  QUORVANE_CLOCK_HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// One started helper: its process, our end of its socket, its stderr in a file.
class Helper {
  public:
    // Starts `argv` (the helper, or capsh before it) with exactly `env`; descriptor 3 is the
    // helper's end of a new socket pair unless `fd3` names another descriptor for it (-2: none).
    // `extraFd` (when not -1) is also handed over, as descriptor 7.
    Helper(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3 = -1,
           int extraFd = -1) {
        char pattern[] = "/tmp/quorvane-clock-helper-XXXXXX";
        const int errFd = mkstemp(pattern);
        errPath_ = pattern;
        int pair[2] = {-1, -1};
        if (fd3 == -1) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
            socket_ = pair[0];
            fd3 = pair[1];
        }
        std::vector<char*> args, envs;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env)
            envs.push_back(const_cast<char*>(e.c_str()));
        envs.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 7);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envs.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(errFd);
        if (pair[1] >= 0) close(pair[1]);
    }
    ~Helper() {
        if (socket_ >= 0) close(socket_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(errPath_.c_str());
    }

    pid_t pid() const { return pid_; }
    int socket() const { return socket_; }
    std::string errors() const { return ReadAll(errPath_); }
    void CloseSocket() {
        close(socket_);
        socket_ = -1;
    }

    // Waits at most `limit` for the helper to end: its exit status, 128 + signal, or -1.
    int WaitExit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // Sends `size` bytes of `bytes` with the descriptors `fds`.
    void SendRaw(const void* bytes, std::size_t size, const std::vector<int>& fds = {}) {
        iovec io{const_cast<void*>(bytes), size};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        std::vector<unsigned char> control(CMSG_SPACE(sizeof(int) * fds.size()));
        if (!fds.empty()) {
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        ASSERT_EQ(sendmsg(socket_, &header, MSG_NOSIGNAL), static_cast<ssize_t>(size));
    }

    // The next answer, within two seconds; false when none came or it was malformed.
    bool Receive(ClockAnswer* answer) {
        pollfd p{socket_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return false;
        unsigned char bytes[64];
        const ssize_t got = recv(socket_, bytes, sizeof bytes, 0);
        return got > 0 && ParseClockAnswer(bytes, static_cast<std::size_t>(got), answer);
    }

    // Sends a request of `kind` (with the next sequence number) and returns the answer's error,
    // checking that the answer is to this very request; -1 without an answer.
    int Ask(ClockRequestKind kind, std::uint32_t flags = 0, std::int64_t offsetNs = 0,
            const std::vector<int>& fds = {}, std::int64_t* applied = nullptr) {
        ClockRequest request;
        request.kind = static_cast<std::uint16_t>(kind);
        request.sequence = ++sequence_;
        request.flags = flags;
        request.offsetNs = offsetNs;
        SendRaw(&request, sizeof request, fds);
        ClockAnswer answer{};
        if (!Receive(&answer)) return -1;
        EXPECT_EQ(answer.kind, request.kind);
        EXPECT_EQ(answer.sequence, request.sequence);
        if (applied != nullptr) *applied = answer.appliedMonotonicNs;
        return answer.error;
    }

  private:
    pid_t pid_ = -1;
    int socket_ = -1;
    bool reaped_ = false;
    std::uint32_t sequence_ = 100;
    std::string errPath_;
};

// A memory file of `size` bytes whose first 8 hold `offset`, sealed with `seals`.
int OffsetFile(std::size_t size, int seals, std::int64_t offset = 0) {
    const int fd = memfd_create("quorvane-offset", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size >= sizeof offset) {
        EXPECT_EQ(pwrite(fd, &offset, sizeof offset, 0), 8);
    }
    if (seals != 0) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

// The field `name` ("CapEff") of a /proc status text, as a number.
std::uint64_t StatusField(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// Every thread of `pid` holds nothing effective, nothing inheritable or ambient, and, for a
// helper started by root, exactly CAP_SYS_TIME permitted (or nothing, when `rightDropped`);
// the helper is one thread, its environment is empty, and it holds no descriptor but 0-3.
void ExpectConfined(pid_t pid, bool rightDropped = false) {
    const std::string proc = "/proc/" + std::to_string(pid);
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
        ++threads;
        const std::string status = ReadAll(task.path().string() + "/status");
        EXPECT_EQ(StatusField(status, "CapEff"), 0u) << task.path();
        EXPECT_EQ(StatusField(status, "CapInh"), 0u) << task.path();
        EXPECT_EQ(StatusField(status, "CapAmb"), 0u) << task.path();
        if (geteuid() == 0) {
            EXPECT_EQ(StatusField(status, "CapPrm"), rightDropped ? 0u : kClockRightBit)
                << task.path();
        } else {
            EXPECT_EQ(StatusField(status, "CapPrm") & ~kClockRightBit, 0u) << task.path();
        }
    }
    EXPECT_EQ(threads, 1);
    EXPECT_EQ(ReadAll(proc + "/environ"), "");
    std::set<int> fds;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd"))
        fds.insert(std::stoi(fd.path().filename().string()));
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 3}));
}

const std::vector<std::string> kPlantedEnvironment = {"QUORVANE_CLOCK=virtual", "PLANTED=yes",
                                                      "TZ=Pacific/Kiritimati"};

TEST(ClockHelper, AVirtualSetMovesTheSharedOffsetByExactlyWhatWasAsked) {
    // A descriptor the helper has no business with comes along on 7: it is closed at start.
    const int stray = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Helper helper({QUORVANE_CLOCK_HELPER, "--serve", "--virtual"}, kPlantedEnvironment, -1, stray);
    close(stray);
    using K = ClockRequestKind;
    EXPECT_EQ(helper.Ask(K::HoldsRight), 0);
    EXPECT_EQ(helper.Ask(K::SetByOffset, 0, 1'000'000), EINVAL); // nothing attached yet

    // Files that are no sealed offset file of 8 bytes at least are refused.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int unsealed = OffsetFile(8, 0);
    const int small = OffsetFile(4, F_SEAL_SHRINK);
    const int growOnly = OffsetFile(8, F_SEAL_GROW);
    for (int refused : {unsealed, small, growOnly, pipeFds[0]}) {
        EXPECT_EQ(helper.Ask(K::AttachVirtual, 0, 0, {refused}), EINVAL) << refused;
        close(refused);
    }
    close(pipeFds[1]);
    const int two[2] = {OffsetFile(8, F_SEAL_SHRINK), OffsetFile(8, F_SEAL_SHRINK)};
    EXPECT_EQ(helper.Ask(K::AttachVirtual, 0, 0, {two[0], two[1]}), EINVAL);
    EXPECT_EQ(helper.Ask(K::AttachVirtual), EINVAL); // no descriptor at all
    close(two[0]);
    close(two[1]);
    EXPECT_EQ(helper.Ask(K::SetByOffset, 0, 1'000'000), EINVAL); // still nothing attached

    const std::int64_t start = 7'000'000'123;
    const int file = OffsetFile(4096, F_SEAL_SHRINK | F_SEAL_GROW, start);
    ASSERT_EQ(helper.Ask(K::AttachVirtual, 0, 0, {file}), 0);
    void* mapping = mmap(nullptr, 8, PROT_READ, MAP_SHARED, file, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    close(file);
    auto offset = [&] {
        return std::atomic_ref<std::int64_t>(*static_cast<std::int64_t*>(mapping)).load();
    };
    EXPECT_EQ(offset(), start);

    // Each set moves the offset by exactly its amount, at an instant between send and answer.
    std::int64_t expected = start;
    const std::int64_t steps[] = {1, -1'500'000'001, 86'400'000'000'000, kMaxClockOffsetNs,
                                  -kMaxClockOffsetNs};
    for (std::int64_t step : steps) {
        std::int64_t applied = 0;
        const std::int64_t before = MonotonicNs();
        ASSERT_EQ(helper.Ask(K::SetByOffset, 0, step, {}, &applied), 0) << step;
        const std::int64_t after = MonotonicNs();
        expected += step;
        EXPECT_EQ(offset(), expected) << step;
        EXPECT_GE(applied, before) << step;
        EXPECT_LE(applied, after) << step;
        ExpectConfined(helper.pid());
    }
    // The battery clock flag is the program's business under a virtual clock: the set stands.
    EXPECT_EQ(helper.Ask(K::SetByOffset, kAlsoWriteBatteryClock, 5), 0);
    EXPECT_EQ(offset(), expected + 5);
    EXPECT_EQ(helper.Ask(K::WriteBatteryClock, kAtNextSecond), ENODEV);
    // Only one attach; a second file is refused and the first stays in use.
    const int second = OffsetFile(8, F_SEAL_SHRINK, 42);
    EXPECT_EQ(helper.Ask(K::AttachVirtual, 0, 0, {second}), EINVAL);
    close(second);
    EXPECT_EQ(helper.Ask(K::SetByOffset, 0, -5), 0);
    EXPECT_EQ(offset(), expected);
    ExpectConfined(helper.pid());

    // Neither Qt nor ALSA is in the helper.
    const std::string maps = ReadAll("/proc/" + std::to_string(helper.pid()) + "/maps");
    EXPECT_EQ(maps.find("libQt"), std::string::npos);
    EXPECT_EQ(maps.find("libasound"), std::string::npos);

    // It ends, with success, as soon as its socket closes.
    const auto closed = std::chrono::steady_clock::now();
    helper.CloseSocket();
    EXPECT_EQ(helper.WaitExit(1s), 0) << helper.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
    munmap(mapping, 8);
}

TEST(ClockHelper, WhatIsNoWellFormedRequestIsAnsweredEinvalAndTheHelperServesOn) {
    Helper helper({QUORVANE_CLOCK_HELPER, "--serve", "--virtual"}, kPlantedEnvironment);
    auto record = [](std::uint16_t kind, std::uint32_t flags, std::int64_t offset) {
        ClockRequest r;
        r.kind = kind;
        r.sequence = 0x5EC;
        r.flags = flags;
        r.offsetNs = offset;
        return r;
    };
    ClockRequest otherMagic = record(1, 0, 0);
    otherMagic.magic = 0;
    ClockRequest otherVersion = record(1, 0, 0);
    otherVersion.version = 9;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::size_t fdsAlong;   // descriptors sent with it
        std::uint16_t kind;     // the answer's kind
        std::uint32_t sequence; // the answer's sequence
    };
    auto bytesOf = [](const ClockRequest& r, std::size_t size) {
        std::vector<unsigned char> bytes(size, 0xEE);
        std::memcpy(bytes.data(), &r, std::min(size, sizeof r));
        return bytes;
    };
    const ClockRequest holds = record(1, 0, 0);
    const Case cases[] = {
        {"no bytes", {}, 0, 0, 0},
        {"no bytes but a descriptor", {}, 1, 0, 0},
        {"one byte", bytesOf(holds, 1), 0, 0, 0},
        {"a record short", bytesOf(holds, sizeof holds - 1), 0, 0, 0},
        {"a record and a byte", bytesOf(holds, sizeof holds + 1), 0, 0, 0},
        {"a long message", bytesOf(holds, 4096), 0, 0, 0},
        {"another magic", bytesOf(otherMagic, sizeof holds), 0, 0, 0},
        {"another version", bytesOf(otherVersion, sizeof holds), 0, 0, 0},
        {"no such kind", bytesOf(record(9, 0, 0), sizeof holds), 0, 0, 0x5EC},
        {"a flag of another kind", bytesOf(record(2, kAtNextSecond, 0), sizeof holds), 0, 2, 0x5EC},
        {"an offset too far", bytesOf(record(2, 0, kMaxClockOffsetNs + 1), sizeof holds), 0, 2,
         0x5EC},
        {"an offset where none belongs", bytesOf(record(3, 0, 1), sizeof holds), 0, 3, 0x5EC},
        {"holds right with a descriptor", bytesOf(holds, sizeof holds), 1, 1, 0x5EC},
        {"a set with descriptors", bytesOf(record(2, 0, 1), sizeof holds), 3, 2, 0x5EC},
        {"too many descriptors", bytesOf(record(4, 0, 0), sizeof holds), 40, 0, 0},
        {"a short message with a descriptor", bytesOf(holds, 3), 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> fds;
        for (std::size_t i = 0; i < c.fdsAlong; ++i)
            fds.push_back(OffsetFile(8, F_SEAL_SHRINK));
        helper.SendRaw(c.bytes.data(), c.bytes.size(), fds);
        for (int fd : fds)
            close(fd);
        ClockAnswer answer{};
        ASSERT_TRUE(helper.Receive(&answer)) << c.what;
        EXPECT_EQ(answer.error, EINVAL) << c.what;
        EXPECT_EQ(answer.kind, c.kind) << c.what;
        EXPECT_EQ(answer.sequence, c.sequence) << c.what;
        // It serves on, and kept none of what came along.
        EXPECT_EQ(helper.Ask(ClockRequestKind::HoldsRight), 0) << c.what;
        ExpectConfined(helper.pid());
    }
    // Nothing was attached on the way: a set still finds no clock.
    EXPECT_EQ(helper.Ask(ClockRequestKind::SetByOffset, 0, 1), EINVAL);
}

TEST(ClockHelper, WithoutTheRightItSaysSoAndMovesNothing) {
    // --right=none: the virtual helper holds no right; asked to set, it refuses (EPERM).
    Helper helper({QUORVANE_CLOCK_HELPER, "--serve", "--virtual", "--right=none"},
                  kPlantedEnvironment);
    EXPECT_EQ(helper.Ask(ClockRequestKind::HoldsRight), EPERM);
    const int file = OffsetFile(8, F_SEAL_SHRINK, 99);
    ASSERT_EQ(helper.Ask(ClockRequestKind::AttachVirtual, 0, 0, {file}), 0);
    EXPECT_EQ(helper.Ask(ClockRequestKind::SetByOffset, 0, 1000), EPERM);
    std::int64_t offset = 0;
    ASSERT_EQ(pread(file, &offset, sizeof offset, 0), 8);
    EXPECT_EQ(offset, 99);
    close(file);
    ExpectConfined(helper.pid());

    // The machine's clock: only whether the right is held is asked, and only of a helper that
    // capsh has left without it, so the answer is no.
    if (!HaveCapsh() || geteuid() != 0) GTEST_SKIP() << "capsh as root is needed";
    Helper machine(WithoutClockRight({"--serve"}), kPlantedEnvironment);
    EXPECT_EQ(machine.Ask(ClockRequestKind::HoldsRight), EPERM) << machine.errors();
    ExpectConfined(machine.pid(), true);
    machine.CloseSocket();
    EXPECT_EQ(machine.WaitExit(2s), 0);
}

TEST(ClockHelper, InheritedAndAmbientRightsAreGivenUp) {
    // A caller that hands rights on through the inheritable and ambient sets: the helper keeps
    // none of them, and still only CAP_SYS_TIME permitted.
    if (!HaveCapsh() || geteuid() != 0) GTEST_SKIP() << "capsh as root is needed";
    Helper helper({Capsh(), "--inh=cap_sys_time,cap_net_raw,cap_dac_override",
                   "--addamb=cap_sys_time,cap_net_raw,cap_dac_override", "--", "-c",
                   "exec \"$0\" \"$@\"", QUORVANE_CLOCK_HELPER, "--serve", "--virtual"},
                  kPlantedEnvironment);
    EXPECT_EQ(helper.Ask(ClockRequestKind::HoldsRight), 0) << helper.errors();
    ExpectConfined(helper.pid());
}

TEST(ClockHelper, ADescriptorThreeThatIsNoSeqpacketSocketEndsItAtOnce) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    int stream[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream), 0);
    int datagram[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagram), 0);
    const int file = OffsetFile(8, 0);
    struct Case {
        const char* what;
        int fd3; // -2: none
    };
    const Case cases[] = {{"no descriptor 3", -2},
                          {"a pipe", pipeFds[0]},
                          {"a stream socket", stream[0]},
                          {"a datagram socket", datagram[0]},
                          {"a file", file}};
    for (const Case& c : cases) {
        Helper helper({QUORVANE_CLOCK_HELPER, "--serve", "--virtual"}, {}, c.fd3);
        EXPECT_EQ(helper.WaitExit(2s), 2) << c.what;
        EXPECT_NE(helper.errors().find("descriptor 3"), std::string::npos) << helper.errors();
    }
    for (int fd : {pipeFds[0], pipeFds[1], stream[0], stream[1], datagram[0], datagram[1], file})
        close(fd);
}

TEST(ClockHelper, ABadCommandLineGetsTheUsageAndExitTwo) {
    // Each is started with a good socket on 3, so a line taken for a serve would not end; any
    // line that names the machine's clock at all runs without the right (capsh), so a fault
    // here could not reach it.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"--bogus"},
        {"--virtual", "--serve"},
        {"--serve", "--right=none"},
        {"--serve", "--virtual", "--virtual"},
        {"--serve", "--virtual", "--right=maybe"},
        {"--serve", "--virtual", "--right=none", "--right=held"},
        {"--serve", "--virtual", "extra"},
        {"--write-battery-clock", "--clok", "virtual"},
        {"--write-battery-clock", "--clock", "virtual", "extra"},
        {"--write-battery-clock", "--virtual"},
    };
    for (const auto& line : lines) {
        const bool machine =
            std::find(line.begin(), line.end(), "--virtual") == line.end() || line[0] != "--serve";
        if (machine && (!HaveCapsh() || geteuid() != 0)) continue;
        std::vector<std::string> argv = {QUORVANE_CLOCK_HELPER};
        argv.insert(argv.end(), line.begin(), line.end());
        Helper helper(machine ? WithoutClockRight(line) : argv, {});
        std::string shown;
        for (const auto& a : line)
            shown += a + " ";
        EXPECT_EQ(helper.WaitExit(2s), 2) << shown;
        EXPECT_NE(helper.errors().find("usage: quorvane-clock"), std::string::npos)
            << shown << helper.errors();
    }
}

TEST(ClockHelper, TheOneShotWritesOnlyTheVirtualBatteryClockItIsGiven) {
    char pattern[] = "/tmp/quorvane-clock-rtc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string rtc = std::string(pattern) + "/rtc";
    auto run = [&](const std::string& clock, std::string* out) {
        const std::string outPath = std::string(pattern) + "/out";
        int pipeFds[2];
        EXPECT_EQ(pipe2(pipeFds, 0), 0);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const char* args[] = {QUORVANE_CLOCK_HELPER, "--write-battery-clock", "--clock",
                              clock.c_str(), nullptr};
        char* env[] = {nullptr};
        EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, const_cast<char**>(args), env), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out->clear();
        char buffer[256];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, static_cast<std::size_t>(got));
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("virtual:offset=3600s,rtc=" + rtc, &out), 0) << out;
    EXPECT_EQ(out.rfind("ZIZODI G: the virtual clock's battery clock (" + rtc + ") set to", 0), 0u)
        << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    // The file holds the battery clock's distance from the machine's clock: an hour, in whole
    // seconds of the virtual clock.
    const double distance = std::stod(ReadAll(rtc));
    EXPECT_NEAR(distance, 3600e9, 1.5e9);
    const std::string written = ReadAll(rtc);
    EXPECT_EQ(run("virtual:offset=-60s,privilege=none,rtc=" + rtc, &out), 1) << out;
    EXPECT_NE(out.find("no right"), std::string::npos) << out;
    EXPECT_EQ(run("virtual:rtc=relative", &out), 2) << out;
    EXPECT_EQ(ReadAll(rtc), written);
    std::filesystem::remove_all(pattern);
}

} // namespace
