// The modem and time-service simulator, run as its own process and talked to over its
// pseudo-terminal (or TCP) as the program would: AT commands, echo, dialling, the time-code
// lines on the second of the simulator's clock in each service's format, the escape, BYE, and
// every fault scenario. The lines are decoded here with a decoder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

// How late a line's CR may be after its second: by the simulator's own record, and as it
// reaches us. The machine is shared (and the tests may run under a sanitizer), so one late
// wake-up is forgiven; the best of a few lines must be on time, which a line aligned to the
// wrong instant (a byte, a CR/LF, a second off) never is.
constexpr int64_t kWriteBestNs = 5 * kNsPerMs;
constexpr int64_t kArrivalBestNs = 20 * kNsPerMs;
constexpr int64_t kAnyLateNs = 120 * kNsPerMs;

int64_t RealNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

std::string SimulatorPath() {
    if (const char* env = getenv("QUORVANE_SIM")) return env;
#ifdef QUORVANE_SIM_PATH
    return QUORVANE_SIM_PATH;
#else
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = std::string(self, n > 0 ? size_t(n) : 0);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../tools/simulator/quorvane-sim";
#endif
}

int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t));
}

// ---- the test's own decoder of the services' lines --------------------------------------

struct ServiceRow {
    const char* number;
    const char* winter;
    const char* summer;
};
const ServiceRow kRows[5] = {{"1-303-494-4774", "", ""},
                             {"31-15-2617181", "MEZ", "MEZT"},
                             {"32-2-3730320", "CET", "CEST"},
                             {"49-531-512038", "MEZ", "MESZ"},
                             {"43-3-16472366", "CET", "CEST"}};

struct Decoded {
    int64_t utc = 0;
    std::string zone; // zone word for services 1-4
};

// Service 0: "MJD YY-MM-DD hh:mm:ss TT L DUT1 msADV UTC(NIST) *", the date checked against the
// MJD. Services 1-4: 78 characters, legal date and time, zone word, on-time mark last.
std::optional<Decoded> DecodeLine(int service, const std::string& line) {
    Decoded d;
    if (service == 0) {
        int mjd, yy, mo, dd, h, mi, s, tt;
        if (sscanf(line.c_str(), "%5d %2d-%2d-%2d %2d:%2d:%2d %2d", &mjd, &yy, &mo, &dd, &h, &mi,
                   &s, &tt) != 8)
            return std::nullopt;
        if (line.size() < 12 || line.compare(line.size() - 12, 12, " UTC(NIST) *") != 0)
            return std::nullopt;
        time_t dayStart = time_t(mjd - 40587) * 86400;
        tm date{};
        gmtime_r(&dayStart, &date);
        if (date.tm_year % 100 != yy || date.tm_mon + 1 != mo || date.tm_mday != dd)
            return std::nullopt;
        d.utc = int64_t(dayStart) + h * 3600 + mi * 60 + s;
        return d;
    }
    int y, mo, dd, h, mi, s;
    char zone[8] = {};
    if (line.size() != 78 || line[77] != '*') return std::nullopt;
    if (sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %5s", &y, &mo, &dd, &h, &mi, &s, zone) != 7)
        return std::nullopt;
    d.zone = zone;
    int64_t offset;
    if (d.zone == kRows[service].winter) {
        offset = 3600;
    } else if (d.zone == kRows[service].summer) {
        offset = 7200;
    } else {
        return std::nullopt;
    }
    d.utc = UtcSeconds(y, mo, dd, h, mi, s) - offset;
    return d;
}

// ---- the record: flat JSON objects, one a line --------------------------------------------

using Event = std::map<std::string, std::string>;

Event ParseJsonLine(const std::string& text) {
    Event event;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '{'))
            ++i;
    };
    auto readString = [&] {
        std::string out;
        ++i; // opening quote
        while (i < text.size() && text[i] != '"') {
            char c = text[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = text[i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                out += char(strtol(text.substr(i, 4).c_str(), nullptr, 16));
                i += 4;
                break;
            default:
                out += e;
            }
        }
        ++i; // closing quote
        return out;
    };
    for (;;) {
        skipSpace();
        if (i >= text.size() || text[i] != '"') break;
        std::string key = readString();
        ++i; // colon
        if (text[i] == '"') {
            event[key] = readString();
        } else {
            size_t end = text.find_first_of(",}", i);
            event[key] = text.substr(i, end - i);
            i = end;
        }
    }
    return event;
}

int64_t Int(const Event& e, const char* key) {
    auto it = e.find(key);
    return it == e.end() ? INT64_MIN : strtoll(it->second.c_str(), nullptr, 10);
}
std::string Str(const Event& e, const char* key) {
    auto it = e.find(key);
    return it == e.end() ? std::string() : it->second;
}

// ---- the simulator process ---------------------------------------------------------------

class Simulator {
  public:
    Simulator(std::vector<std::string> args, int64_t targetSimUtcMs = 0) {
        char dirTemplate[] = "/tmp/quorvane-sim-test-XXXXXX";
        dir_ = mkdtemp(dirTemplate);
        recordPath_ = dir_ + "/record.jsonl";
        if (targetSimUtcMs != 0) {
            offsetNs_ = targetSimUtcMs * kNsPerMs - RealNs();
            offsetNs_ -= offsetNs_ % kNsPerMs; // the simulator takes whole milliseconds
            args.push_back("--offset-ms");
            args.push_back(std::to_string(offsetNs_ / kNsPerMs));
        }
        args.insert(args.begin(), {SimulatorPath(), "--record", recordPath_});
        if (!getenv("QUORVANE_SIM_VERBOSE")) args.push_back("--quiet");

        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = out[0];
        firstLine_ = ReadStdoutLine(5000);
    }

    ~Simulator() {
        Stop();
        if (stdout_ >= 0) close(stdout_);
        unlink(recordPath_.c_str());
        rmdir(dir_.c_str());
    }

    // SIGTERM, then the exit status (0 for a clean end).
    int Stop(int signal = SIGTERM) {
        if (pid_ <= 0) return status_;
        kill(pid_, signal);
        return Wait(5000);
    }

    // Waits for the process to end by itself; -1 when it does not within `ms`.
    int Wait(int ms) {
        if (pid_ <= 0) return status_;
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            usleep(10000);
        }
        return -1;
    }

    const std::string& FirstLine() const { return firstLine_; }
    std::string PtyPath() const {
        return firstLine_.rfind("PTY ", 0) == 0 ? firstLine_.substr(4) : std::string();
    }
    int64_t OffsetNs() const { return offsetNs_; }
    int64_t SimNow() const { return RealNs() + offsetNs_; }

    std::vector<Event> Events(const std::string& kind = "") const {
        std::vector<Event> events;
        FILE* f = fopen(recordPath_.c_str(), "r");
        if (f == nullptr) return events;
        char* line = nullptr;
        size_t size = 0;
        while (getline(&line, &size, f) > 0) {
            Event e = ParseJsonLine(line);
            if (kind.empty() || Str(e, "event") == kind) events.push_back(e);
        }
        free(line);
        fclose(f);
        return events;
    }

    // Waits until an event of `kind` satisfies `match`.
    std::optional<Event> WaitEvent(const std::string& kind, std::function<bool(const Event&)> match,
                                   int ms = 3000) const {
        for (int waited = 0; waited <= ms; waited += 20) {
            for (const Event& e : Events(kind))
                if (match(e)) return e;
            usleep(20000);
        }
        return std::nullopt;
    }

  private:
    std::string ReadStdoutLine(int ms) {
        std::string line;
        int64_t end = RealNs() + ms * kNsPerMs;
        while (RealNs() < end) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    std::string dir_;
    std::string recordPath_;
    pid_t pid_ = -1;
    int status_ = -1;
    int stdout_ = -1;
    std::string firstLine_;
    int64_t offsetNs_ = 0;
};

// ---- the program's side of the line ------------------------------------------------------

struct ReceivedLine {
    std::string text;    // without CR and LF
    int64_t crRealNs;    // when its CR arrived
    int64_t firstRealNs; // when its first character arrived (its CR's time when empty)
};

class Port {
  public:
    explicit Port(int fd) : fd_(fd) {}
    static Port OpenPty(const std::string& path) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios tio{};
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
            tcflush(fd, TCIOFLUSH); // as the program purges the port when it opens it
        }
        return Port(fd);
    }
    Port(Port&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Port() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool IsOpen() const { return fd_ >= 0; }

    void Send(const std::string& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Everything that arrives within `ms` (after what is already buffered).
    std::string ReadFor(int ms) {
        Fill(RealNs() + ms * kNsPerMs, [] { return false; });
        return Take(buffer_.size());
    }

    // Reads until `needle` has arrived; returns the bytes up to and including it, or nullopt.
    std::optional<std::string> ReadUntil(const std::string& needle, int ms) {
        Fill(RealNs() + ms * kNsPerMs, [&] { return buffer_.find(needle) != std::string::npos; });
        size_t at = buffer_.find(needle);
        if (at == std::string::npos) return std::nullopt;
        return Take(at + needle.size());
    }

    // The next line ended by CR (LF dropped), with the arrival time of its CR.
    std::optional<ReceivedLine> NextLine(int ms) {
        for (;;) {
            Fill(RealNs() + ms * kNsPerMs, [&] { return buffer_.find('\r') != std::string::npos; });
            size_t cr = buffer_.find('\r');
            if (cr == std::string::npos) return std::nullopt;
            int64_t at = times_[cr];
            size_t first = 0;
            while (first < cr && buffer_[first] == '\n')
                ++first;
            int64_t firstAt = times_[first];
            std::string text = Take(cr + 1);
            text.pop_back();
            if (!text.empty() && text[0] == '\n') text.erase(0, 1);
            while (!buffer_.empty() && buffer_[0] == '\n')
                Take(1);
            return ReceivedLine{text, at, firstAt};
        }
    }

    // The next non-empty line.
    std::optional<ReceivedLine> NextTextLine(int ms) {
        int64_t end = RealNs() + ms * kNsPerMs;
        while (RealNs() < end) {
            auto line = NextLine(int((end - RealNs()) / kNsPerMs) + 1);
            if (!line) return std::nullopt;
            if (!line->text.empty()) return line;
        }
        return std::nullopt;
    }

  private:
    void Fill(int64_t endNs, const std::function<bool()>& done) {
        while (!done()) {
            int64_t left = endNs - RealNs();
            if (left <= 0) return;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left / kNsPerMs) + 1) <= 0) continue;
            char chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            int64_t now = RealNs();
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                return;
            }
            buffer_.append(chunk, size_t(n));
            times_.insert(times_.end(), size_t(n), now);
        }
    }
    std::string Take(size_t n) {
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        times_.erase(times_.begin(), times_.begin() + long(n));
        return out;
    }

    int fd_ = -1;
    std::string buffer_;
    std::vector<int64_t> times_;
};

// Dials with echo off and waits for CONNECT.
void DialAndConnect(Port& port, const std::string& number) {
    port.Send("ATE0\r");
    ASSERT_TRUE(port.ReadUntil("OK\r\n", 2000));
    port.Send("ATDT" + number + "\r");
    ASSERT_TRUE(port.ReadUntil("\r\nCONNECT\r\n", 3000));
}

// Reads time-code lines of `service` (other lines are skipped) and checks each against the
// simulator's clock: it decodes to the second its CR arrived on, consecutive lines one second
// apart.
std::vector<std::pair<ReceivedLine, Decoded>> ReadTimeLines(Port& port, const Simulator& sim,
                                                            int service, int count) {
    std::vector<std::pair<ReceivedLine, Decoded>> lines;
    int64_t best = INT64_MAX;
    int skipped = 0;
    while (int(lines.size()) < count && skipped < 10) {
        auto line = port.NextTextLine(2500);
        if (!line) {
            ADD_FAILURE() << "no line within 2.5 s";
            break;
        }
        auto decoded = DecodeLine(service, line->text);
        if (!decoded) {
            ++skipped;
            continue;
        }
        int64_t arrivalSim = line->crRealNs + sim.OffsetNs();
        int64_t late = arrivalSim - decoded->utc * kNsPerSec;
        EXPECT_GE(late, 0) << line->text;
        EXPECT_LT(late, kAnyLateNs) << line->text;
        best = std::min(best, late);
        if (!lines.empty()) {
            EXPECT_EQ(decoded->utc, lines.back().second.utc + 1) << line->text;
        }
        lines.emplace_back(*line, *decoded);
    }
    if (!lines.empty()) {
        EXPECT_LT(best, kArrivalBestNs);
    }
    return lines;
}

// Record entries of time lines: written on their second, the text as received.
void CheckRecordedLines(const Simulator& sim,
                        const std::vector<std::pair<ReceivedLine, Decoded>>& got) {
    int64_t best = INT64_MAX;
    for (const auto& [line, decoded] : got) {
        auto e = sim.WaitEvent("line", [&](const Event& e) {
            return Str(e, "kind") == "time" && Int(e, "second") == decoded.utc;
        });
        ASSERT_TRUE(e) << "no record of " << line.text;
        EXPECT_EQ(Str(*e, "text"), line.text);
        int64_t late = Int(*e, "sim_ns") - decoded.utc * kNsPerSec;
        EXPECT_GE(late, 0);
        EXPECT_LT(late, kAnyLateNs);
        best = std::min(best, late);
        EXPECT_EQ(Int(*e, "real_ns") + sim.OffsetNs(), Int(*e, "sim_ns"));
        EXPECT_GT(Int(*e, "mono_ns"), 0);
    }
    if (!got.empty()) {
        EXPECT_LT(best, kWriteBestNs);
    }
}

std::vector<std::string> Args(std::initializer_list<const char*> extra) {
    std::vector<std::string> args = {"--ring-ms", "100", "--guard-ms", "300"};
    for (const char* a : extra)
        args.push_back(a);
    return args;
}

// ---- tests -------------------------------------------------------------------------------

TEST(Simulator, HelpAndBadOptions) {
    Simulator help({"--help"});
    EXPECT_EQ(help.Wait(3000), 0);
    EXPECT_EQ(help.FirstLine().rfind("Usage: quorvane-sim", 0), 0u) << help.FirstLine();

    for (const char* bad : {"--service=7", "--scenario=nonsense", "--tcp=x", "--frobnicate"}) {
        Simulator sim({bad});
        EXPECT_EQ(sim.Wait(3000), 2) << bad;
        EXPECT_EQ(sim.FirstLine(), "") << bad;
    }
}

TEST(Simulator, CommandsEchoAndResults) {
    Simulator sim(Args({"--service", "2"}));
    ASSERT_FALSE(sim.PtyPath().empty()) << sim.FirstLine();
    Port port = Port::OpenPty(sim.PtyPath());
    ASSERT_TRUE(port.IsOpen());

    // Echo is on at first: the command comes back with its CR, then the verbose result.
    port.Send("ATZ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "ATZ\r\r\nOK\r\n");
    port.Send("at&f e1 v1 s0=0\r"); // any case, any initialise command
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "at&f e1 v1 s0=0\r\r\nOK\r\n");
    // ATE0 is still echoed itself; afterwards nothing is.
    port.Send("ATE0\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "ATE0\r\r\nOK\r\n");
    port.Send("\nAT&D2\r\n"); // LF ignored
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "\r\nOK\r\n");
    // Text that is no command gets no answer at all; ATZ turns echo on again.
    port.Send("HELLO\r");
    port.Send("ATZ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "\r\nOK\r\n");
    port.Send("AT\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "AT\r\r\nOK\r\n");
    // ATH0 on hook is just OK; a number nobody knows reaches --service.
    port.Send("ATH0\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n", 2000).value_or(""), "ATH0\r\r\nOK\r\n");
    port.Send("ATDT555-1234\r");
    EXPECT_TRUE(port.ReadUntil("\r\nCONNECT\r\n", 2000));

    std::vector<std::string> commands;
    for (const Event& e : sim.Events("command"))
        commands.push_back(Str(e, "text"));
    std::vector<std::string> expected = {
        "ATZ", "at&f e1 v1 s0=0", "ATE0", "AT&D2", "HELLO", "ATZ", "AT", "ATH0", "ATDT555-1234"};
    EXPECT_EQ(commands, expected);
    auto dial = sim.WaitEvent("call", [](const Event& e) { return Str(e, "what") == "dial"; });
    ASSERT_TRUE(dial);
    EXPECT_EQ(Int(*dial, "service"), 2);
    EXPECT_EQ(sim.Stop(), 0);
}

// Service 0 days away from the real clock: lines end on the simulator's seconds; "+++" with
// guard time escapes, ATO goes back on line, ATH0 hangs up.
TEST(Simulator, TimeLinesOnTheSecondThenEscapeAndHangUp) {
    int64_t target = (UtcSeconds(2031, 6, 1, 12, 0, 0) - 3 * 86400) * 1000 + 123;
    Simulator sim(Args({}), target);
    Port port = Port::OpenPty(sim.PtyPath());
    DialAndConnect(port, "1-303-494-4774");

    // The header comes first and holds nothing that looks like a time code.
    auto first = port.NextTextLine(2000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "National Institute of Standards and Technology");

    auto lines = ReadTimeLines(port, sim, 0, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(double(lines[0].second.utc), double(sim.SimNow() / kNsPerSec), 3.5);
    CheckRecordedLines(sim, lines);

    // Wait out the guard time, "+++", guard time again: OK and no more lines.
    usleep(350000);
    port.Send("+++");
    auto escaped = port.ReadUntil("\r\nOK\r\n", 1500);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(port.ReadFor(1300), ""); // command mode: the service's lines are held back
    port.Send("ATO\r");
    EXPECT_TRUE(port.ReadUntil("\r\nCONNECT\r\n", 1000));
    EXPECT_EQ(ReadTimeLines(port, sim, 0, 1).size(), 1u);
    usleep(350000);
    port.Send("+++");
    ASSERT_TRUE(port.ReadUntil("\r\nOK\r\n", 1500));
    port.Send("ATH0\r");
    EXPECT_TRUE(port.ReadUntil("\r\nOK\r\n", 1000));
    EXPECT_TRUE(sim.WaitEvent("call", [](const Event& e) {
        return Str(e, "what") == "end" && Str(e, "reason") == "ATH0";
    }));
    // On hook: new commands work, nothing else arrives.
    port.Send("AT\r");
    EXPECT_EQ(port.ReadFor(1200), "\r\nOK\r\n");
    EXPECT_EQ(sim.Stop(SIGINT), 0);
}

// The program sends "+++" and CR at once: a strict modem stays in data mode; BYE makes the
// service hang up with NO CARRIER. With --lenient-escape the same bytes escape.
TEST(Simulator, EscapeNeedsSilenceAfterAndByeHangsUp) {
    Simulator sim(Args({"--service", "3"}));
    Port port = Port::OpenPty(sim.PtyPath());
    DialAndConnect(port, "0,49-531-512038");
    ASSERT_EQ(ReadTimeLines(port, sim, 3, 1).size(), 1u);
    port.Send("TELJJY\r");
    usleep(350000);
    port.Send("+++\r");
    EXPECT_EQ(ReadTimeLines(port, sim, 3, 1).size(), 1u); // still on line, no OK
    port.Send("%\r");
    port.Send("BYE\r");
    auto rest = port.ReadUntil("\r\nNO CARRIER\r\n", 2000);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->find("OK"), std::string::npos) << *rest;
    port.Send("AT\r");
    EXPECT_EQ(port.ReadFor(1200), "\r\nOK\r\n"); // command mode, no more lines

    std::vector<std::string> data;
    for (const Event& e : sim.Events("data"))
        data.push_back(Str(e, "text"));
    EXPECT_EQ(data, (std::vector<std::string>{"TELJJY", "+++", "%", "BYE"}));
    EXPECT_TRUE(sim.WaitEvent("call", [](const Event& e) { return Str(e, "reason") == "BYE"; }));

    Simulator lenient(Args({"--lenient-escape"}));
    Port port2 = Port::OpenPty(lenient.PtyPath());
    DialAndConnect(port2, "1-303-494-4774");
    usleep(350000);
    port2.Send("+++\r");
    EXPECT_TRUE(port2.ReadUntil("\r\nOK\r\n", 1500));
    port2.Send("ATH0\r");
    EXPECT_TRUE(port2.ReadUntil("\r\nOK\r\n", 1000));
}

// Every service, in winter and in summer: its number, its format, its zone word, decoded by
// the test to the simulator's clock. Runs the ten simulators side by side.
TEST(Simulator, EachServiceFormatDecodesToSimulatorTime) {
    struct Case {
        int service;
        bool summer;
    };
    std::vector<Case> cases;
    for (int s = 0; s < 5; ++s)
        for (bool summer : {false, true})
            cases.push_back({s, summer});
    std::vector<std::thread> threads;
    for (const Case& c : cases) {
        threads.emplace_back([c] {
            SCOPED_TRACE("service " + std::to_string(c.service) +
                         (c.summer ? " summer" : " winter"));
            // Each simulator's seconds fall at another instant, so they do not all wake at once.
            int64_t phaseMs = (c.service * 2 + (c.summer ? 1 : 0)) * 97;
            int64_t target = UtcSeconds(2024, c.summer ? 7 : 1, 15, 10, 20, 30) * 1000 + phaseMs;
            Simulator sim(Args({"--no-banner"}), target);
            Port port = Port::OpenPty(sim.PtyPath());
            // The number may carry an outside-line prefix; the service is found by its end.
            DialAndConnect(port, std::string("9W") + kRows[c.service].number);
            auto lines = ReadTimeLines(port, sim, c.service, 2);
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_NEAR(double(lines[0].second.utc), double(target / 1000), 3.0);
            if (c.service > 0) {
                EXPECT_EQ(lines[0].second.zone,
                          c.summer ? kRows[c.service].summer : kRows[c.service].winter);
            }
            CheckRecordedLines(sim, lines);
            auto call =
                sim.WaitEvent("call", [](const Event& e) { return Str(e, "what") == "dial"; });
            ASSERT_TRUE(call);
            EXPECT_EQ(Int(*call, "service"), c.service);
        });
    }
    for (std::thread& t : threads)
        t.join();
}

// The published example lines, byte for byte, when the simulator's clock shows their time;
// and the summer-time changes of both directions in the legal time of service 4.
TEST(Simulator, PublishedExamplesAndSummerTimeChanges) {
    struct Case {
        int service;
        int64_t firstUtc;                  // the first of the lines looked for
        std::vector<std::string> expected; // their texts (prefix for the changes)
    };
    std::vector<Case> cases = {
        {0,
         UtcSeconds(1990, 4, 18, 21, 39, 15),
         {"47999 90-04-18 21:39:15 50 0 +.1 045.0 UTC(NIST) *"}},
        {3,
         UtcSeconds(1995, 1, 23, 19, 58, 51),
         {"1995-01-23 20:58:51 MEZ  10402303260219950123195849740+40000500              *"}},
        {4,
         UtcSeconds(2024, 3, 31, 0, 59, 59),
         {"2024-03-31 01:59:59 CET  ", "2024-03-31 03:00:00 CEST "}},
        {4,
         UtcSeconds(2024, 10, 27, 0, 59, 59),
         {"2024-10-27 02:59:59 CEST ", "2024-10-27 02:00:00 CET  "}},
    };
    std::vector<std::thread> threads;
    for (const Case& c : cases) {
        threads.emplace_back([c] {
            SCOPED_TRACE("service " + std::to_string(c.service));
            Simulator sim(Args({"--no-banner"}), (c.firstUtc - 2) * 1000 + 100);
            Port port = Port::OpenPty(sim.PtyPath());
            DialAndConnect(port, kRows[c.service].number);
            auto lines = ReadTimeLines(port, sim, c.service, 4);
            size_t found = 0;
            for (const auto& [line, decoded] : lines) {
                int64_t index = decoded.utc - c.firstUtc;
                if (index < 0 || index >= int64_t(c.expected.size())) continue;
                const std::string& want = c.expected[size_t(index)];
                EXPECT_EQ(line.text.substr(0, want.size()), want);
                ++found;
            }
            EXPECT_EQ(found, c.expected.size());
        });
    }
    for (std::thread& t : threads)
        t.join();
}

// --no-mark: every service's line stops before its on-time mark and still ends on the second
// it shows; the record holds the line as sent.
TEST(Simulator, LinesWithoutTheMark) {
    std::vector<std::thread> threads;
    for (int service = 0; service < 5; ++service) {
        threads.emplace_back([service] {
            SCOPED_TRACE("service " + std::to_string(service));
            // Each simulator's seconds fall at another instant, so they do not all wake at once.
            Simulator sim(Args({"--no-mark", "--no-banner"}),
                          UtcSeconds(2024, 7, 15, 10, 20, 30) * 1000 + service * 131);
            Port port = Port::OpenPty(sim.PtyPath());
            DialAndConnect(port, kRows[service].number);
            for (int i = 0; i < 2; ++i) {
                auto line = port.NextTextLine(2500);
                ASSERT_TRUE(line);
                EXPECT_EQ(line->text.find('*'), std::string::npos) << line->text;
                const std::string tail = service == 0 ? " UTC(NIST)" : "740+40000500";
                ASSERT_GE(line->text.size(), tail.size());
                EXPECT_EQ(line->text.substr(line->text.size() - tail.size()), tail);
                // With the mark put back, the line is the service's usual one.
                std::string marked = line->text + " *";
                if (service != 0) {
                    EXPECT_EQ(line->text.size(), 63u);
                    marked = line->text + std::string(14, ' ') + "*";
                }
                auto decoded = DecodeLine(service, marked);
                ASSERT_TRUE(decoded) << marked;
                int64_t late = line->crRealNs + sim.OffsetNs() - decoded->utc * kNsPerSec;
                EXPECT_GE(late, 0);
                EXPECT_LT(late, kAnyLateNs);
            }
            auto e = sim.WaitEvent("line", [](const Event& e) { return Str(e, "kind") == "time"; });
            ASSERT_TRUE(e);
            EXPECT_EQ(Str(*e, "text").find('*'), std::string::npos);
        });
    }
    for (std::thread& t : threads)
        t.join();
}

// At 1200 baud a 78-character line takes 0.65 s; its CR is still on the second.
TEST(Simulator, PacedLinesStillEndOnTheSecond) {
    Simulator sim(Args({"--pace", "1200"}));
    Port port = Port::OpenPty(sim.PtyPath());
    DialAndConnect(port, "43-3-16472366");
    auto lines = ReadTimeLines(port, sim, 4, 3);
    ASSERT_EQ(lines.size(), 3u);
    // The first byte of a line arrives well before its CR: 78 bytes of 8.3 ms.
    for (size_t i = 1; i < lines.size(); ++i) {
        int64_t spread = lines[i].first.crRealNs - lines[i].first.firstRealNs;
        EXPECT_GT(spread, 550 * kNsPerMs);
        EXPECT_LT(spread, 700 * kNsPerMs);
    }
}

TEST(Simulator, DialFaults) {
    struct Case {
        const char* scenario;
        const char* word;
    };
    const Case cases[] = {{"busy", "BUSY"},
                          {"no-answer", "NO ANSWER"},
                          {"no-dialtone", "NO DIALTONE"},
                          {"no-carrier", "NO CARRIER"},
                          {"error-dial", "ERROR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Simulator sim({"--ring-ms", "300", "--scenario", c.scenario});
        Port port = Port::OpenPty(sim.PtyPath());
        port.Send("ATE0\r");
        ASSERT_TRUE(port.ReadUntil("OK\r\n", 2000));
        int64_t sent = RealNs();
        port.Send("ATDT31-15-2617181\r");
        EXPECT_EQ(port.ReadUntil(std::string("\r\n") + c.word + "\r\n", 2000).value_or(""),
                  std::string("\r\n") + c.word + "\r\n");
        int64_t took = RealNs() - sent;
        // ERROR comes at once, the others after the ring delay.
        if (std::string(c.word) == "ERROR") {
            EXPECT_LT(took, 200 * kNsPerMs);
        } else {
            EXPECT_GE(took, 290 * kNsPerMs);
        }
        port.Send("AT\r"); // back in command mode; the fault stays for every dial
        EXPECT_TRUE(port.ReadUntil("OK\r\n", 1000));
        port.Send("ATDT31-15-2617181\r");
        EXPECT_TRUE(port.ReadUntil(std::string("\r\n") + c.word + "\r\n", 2000));
        // OK, the fault, OK, the fault.
        EXPECT_TRUE(sim.WaitEvent("result",
                                  [&](const Event&) { return sim.Events("result").size() == 4; }));
    }

    // Counted faults in order, then the call goes through.
    Simulator sim({"--ring-ms", "50", "--scenario", "busy=2", "--scenario", "no-answer=1"});
    Port port = Port::OpenPty(sim.PtyPath());
    port.Send("ATE0\r");
    ASSERT_TRUE(port.ReadUntil("OK\r\n", 2000));
    for (const char* word : {"BUSY", "BUSY", "NO ANSWER", "CONNECT"}) {
        port.Send("ATD1\r");
        EXPECT_TRUE(port.ReadUntil(std::string("\r\n") + word + "\r\n", 2000)) << word;
    }
}

TEST(Simulator, SilentModemAndErrorToInitialise) {
    Simulator silent(Args({"--scenario", "silent"}));
    Port port = Port::OpenPty(silent.PtyPath());
    port.Send("ATZ\r");
    port.Send("ATDT1-303-494-4774\r");
    EXPECT_EQ(port.ReadFor(600), "");
    EXPECT_EQ(silent.Events("command").size(), 2u); // heard, but never answered

    Simulator sim(Args({"--scenario", "error-init=1"}));
    Port port2 = Port::OpenPty(sim.PtyPath());
    port2.Send("ATE0\r");
    EXPECT_EQ(port2.ReadUntil("OK\r\n", 2000).value_or(""), "ATE0\r\r\nOK\r\n");
    port2.Send("ATZ\r");
    EXPECT_TRUE(port2.ReadUntil("\r\nOK\r\n", 1000));
    port2.Send("ATE0\r");
    EXPECT_TRUE(port2.ReadUntil("\r\nOK\r\n", 1000));
    port2.Send("AT&FX4\r"); // the initialise command: ERROR the first time only
    EXPECT_EQ(port2.ReadUntil("ERROR\r\n", 1000).value_or(""), "\r\nERROR\r\n");
    port2.Send("AT&FX4\r");
    EXPECT_EQ(port2.ReadFor(300), "\r\nOK\r\n");
}

// The faults on the line itself, side by side.
TEST(Simulator, LineFaults) {
    std::vector<std::thread> threads;

    threads.emplace_back([] { // a garbage line in the middle of every second
        SCOPED_TRACE("garbage");
        Simulator sim(Args({"--scenario", "garbage", "--no-banner"}));
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "32-2-3730320");
        std::vector<std::string> kinds;
        for (int i = 0; i < 5; ++i) {
            auto line = port.NextTextLine(2000);
            ASSERT_TRUE(line);
            auto decoded = DecodeLine(2, line->text);
            kinds.push_back(decoded ? "time" : "garbage");
            if (decoded) {
                EXPECT_LT(line->crRealNs + sim.OffsetNs() - decoded->utc * kNsPerSec, kAnyLateNs);
            } else {
                int64_t intoSecond = (line->crRealNs + sim.OffsetNs()) % kNsPerSec;
                EXPECT_GT(intoSecond, 400 * kNsPerMs);
                EXPECT_LT(intoSecond, 600 * kNsPerMs);
            }
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"time", "garbage", "time", "garbage", "time"}));
        EXPECT_TRUE(
            sim.WaitEvent("line", [&](const Event&) { return sim.Events("line").size() >= 5; }));
    });

    threads.emplace_back([] { // lines of 400 characters that still begin with the code
        SCOPED_TRACE("long");
        Simulator sim(Args({"--scenario", "long", "--no-banner"}));
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "1-303-494-4774");
        for (int i = 0; i < 2; ++i) {
            auto line = port.NextTextLine(2000);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text.size(), 400u);
            size_t end = line->text.find(" UTC(NIST) *");
            ASSERT_NE(end, std::string::npos);
            auto decoded = DecodeLine(0, line->text.substr(0, end + 12));
            ASSERT_TRUE(decoded);
            EXPECT_LT(line->crRealNs + sim.OffsetNs() - decoded->utc * kNsPerSec, kAnyLateNs);
        }
    });

    threads.emplace_back([] { // a NUL byte inside every line
        SCOPED_TRACE("nul");
        Simulator sim(Args({"--scenario", "nul=20", "--no-banner"}));
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "49-531-512038");
        auto line = port.NextTextLine(2000);
        ASSERT_TRUE(line);
        ASSERT_EQ(line->text.size(), 79u);
        EXPECT_EQ(line->text[20], '\0');
        std::string clean = line->text;
        clean.erase(20, 1);
        EXPECT_TRUE(DecodeLine(3, clean)) << clean;
        auto e = sim.WaitEvent("line", [](const Event&) { return true; });
        ASSERT_TRUE(e);
        EXPECT_EQ(Str(*e, "text"), line->text); // the record keeps the NUL (\u0000)
    });

    threads.emplace_back([] { // the line drops after two lines
        SCOPED_TRACE("drop");
        Simulator sim(Args({"--scenario", "drop=2", "--no-banner"}));
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "1-303-494-4774");
        EXPECT_EQ(ReadTimeLines(port, sim, 0, 2).size(), 2u);
        auto rest = port.ReadUntil("\r\nNO CARRIER\r\n", 1500);
        ASSERT_TRUE(rest);
        EXPECT_EQ(*rest, "\r\nNO CARRIER\r\n");
        port.Send("AT\r");
        EXPECT_EQ(port.ReadFor(1200), "\r\nOK\r\n");
        auto end = sim.WaitEvent("call", [](const Event& e) { return Str(e, "what") == "end"; });
        ASSERT_TRUE(end);
        EXPECT_EQ(Str(*end, "reason"), "drop");
        EXPECT_EQ(Int(*end, "lines"), 2);
    });

    threads.emplace_back([] { // hang-up in the middle of the second line
        SCOPED_TRACE("hangup-mid");
        Simulator sim(Args({"--scenario", "hangup-mid=1", "--no-banner"}));
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "31-15-2617181");
        auto lines = ReadTimeLines(port, sim, 1, 1);
        ASSERT_EQ(lines.size(), 1u);
        auto cut = port.NextTextLine(2000);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->text.size(), 39u);
        EXPECT_FALSE(DecodeLine(1, cut->text));
        auto word = port.NextTextLine(1000);
        ASSERT_TRUE(word);
        EXPECT_EQ(word->text, "NO CARRIER");
        auto partial =
            sim.WaitEvent("line", [](const Event& e) { return Str(e, "kind") == "partial"; });
        ASSERT_TRUE(partial);
        EXPECT_EQ(Str(*partial, "text"), cut->text);
        EXPECT_EQ(Int(*partial, "second"), lines[0].second.utc + 1);
    });

    for (std::thread& t : threads)
        t.join();
}

// Closing the port is a dropped DTR: the call ends, and the next opening finds the modem in
// command mode.
TEST(Simulator, ClosingThePortEndsTheCall) {
    Simulator sim(Args({}));
    {
        Port port = Port::OpenPty(sim.PtyPath());
        DialAndConnect(port, "1-303-494-4774");
    }
    auto end = sim.WaitEvent("call", [](const Event& e) { return Str(e, "what") == "end"; });
    ASSERT_TRUE(end);
    EXPECT_EQ(Str(*end, "reason"), "dtr");
    Port port = Port::OpenPty(sim.PtyPath());
    ASSERT_TRUE(sim.WaitEvent("line_state", [&](const Event&) {
        return sim.Events("line_state").size() == 3; // up, down, up again
    }));
    port.Send("AT\r");
    // Echo stays off (a setting of the modem); no time lines follow.
    EXPECT_EQ(port.ReadFor(1500), "\r\nOK\r\n");
}

// TCP: one client at a time; with --calls 1 the simulator ends by itself after the call.
TEST(Simulator, TcpTransportAndCallCount) {
    Simulator sim(Args({"--tcp", "0", "--calls", "1", "--no-banner"}));
    unsigned port = 0;
    ASSERT_EQ(sscanf(sim.FirstLine().c_str(), "TCP 127.0.0.1:%u", &port), 1) << sim.FirstLine();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    Port line(fd);
    DialAndConnect(line, "49-531-512038");
    EXPECT_EQ(ReadTimeLines(line, sim, 3, 2).size(), 2u);
    line.Send("BYE\r");
    EXPECT_TRUE(line.ReadUntil("\r\nNO CARRIER\r\n", 2000));
    EXPECT_EQ(sim.Wait(3000), 0);
    EXPECT_EQ(Str(sim.Events("stop").at(0), "why"), "calls");
}

} // namespace
