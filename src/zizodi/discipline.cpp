// ZIZODI S: the clock discipline daemons found among the running programs (/proc/<pid>/comm),
// and the one-line report of them and of the kernel's NTP state. Needs no privilege.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "zizodi/zizodi.h"

namespace {

// The command names (as the kernel keeps them, at most 15 characters) and what they are.
struct KnownDaemon {
    // The kernel's command name, which it cuts to 15 characters, so systemd-timesyncd is matched
    // as "systemd-timesyn".
    const char* command;
    const char* name;
};
constexpr KnownDaemon kKnownDaemons[] = {
    {"chronyd", "chronyd"},   {"ntpd", "ntpd"},
    {"openntpd", "openntpd"}, {"systemd-timesyn", "systemd-timesyncd"},
    {"ptp4l", "ptp4l"},       {"phc2sys", "phc2sys"},
};

// The command name of a process: the first line of <dir>/comm, "" when it cannot be read.
std::string CommandOf(const std::string& directory) {
    const int fd =
        open((directory + "/comm").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    char text[64] = {};
    // Reads at most 63 bytes so that the terminator always fits; a process that ended after
    // readdir fails at open or here and yields "".
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return "";
    text[got] = '\0';
    // The kernel ends the name with a newline, which is cut off: "chronyd\n" becomes "chronyd".
    text[std::strcspn(text, "\n")] = '\0';
    return text;
}

bool AllDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

} // namespace

std::vector<DisciplineDaemon> FindDisciplineDaemons(const char* procRoot) {
    std::vector<DisciplineDaemon> found;
    DIR* directory = opendir(procRoot);
    if (directory == nullptr) return found;
    while (const dirent* entry = readdir(directory)) {
        // Skips entries that are not processes, such as "self" or "sys". The limit of 9 digits
        // keeps the strtol below from overflowing a long, even a 32-bit one.
        if (!AllDigits(entry->d_name) || std::strlen(entry->d_name) > 9) continue;
        const std::string command = CommandOf(std::string(procRoot) + "/" + entry->d_name);
        // Each command appears once in the table, so each process is added at most once.
        for (const KnownDaemon& known : kKnownDaemons)
            if (command == known.command)
                found.push_back({known.name, std::strtol(entry->d_name, nullptr, 10)});
    }
    closedir(directory);
    // readdir gives no particular order; after the sort, pid 812 comes before pid 1203.
    std::sort(found.begin(), found.end(),
              [](const DisciplineDaemon& a, const DisciplineDaemon& b) { return a.pid < b.pid; });
    return found;
}

std::string DisciplineReport(const std::vector<DisciplineDaemon>& daemons,
                             const KernelClockState& kernel, bool virtualClock) {
    std::string report = "ZIZODI S: ";
    // Under a virtual clock, the daemons listed next describe the machine's clock, not the clock
    // in use.
    if (virtualClock)
        report += "the clock in use is virtual, and only Quorvane moves it; the machine's clock: ";
    if (daemons.empty()) {
        report += "no discipline daemon runs (chronyd, ntpd, systemd-timesyncd, ptp4l)";
    } else {
        report += "disciplined by ";
        for (std::size_t i = 0; i < daemons.size(); ++i) {
            if (i > 0) report += ", ";
            report += daemons[i].name + " (pid " + std::to_string(daemons[i].pid) + ")";
        }
        // Only when the machine's clock is the one in use do the daemons also move the clock that
        // Quorvane sets.
        if (!virtualClock) report += ", which will also set it";
    }
    report += "; kernel NTP state: ";
    if (!kernel.read) {
        report += "unknown";
    } else if (kernel.synchronized) {
        report +=
            "synchronized, estimated error " + std::to_string(kernel.estimatedErrorUs) + " us";
        if (!virtualClock) report += " (the kernel may copy the clock to the battery clock itself)";
    } else {
        report += "not synchronized";
    }
    // The slew is added whenever the state was read, synchronized or not; an offset of 0 is left
    // out.
    if (kernel.read && kernel.offsetUs != 0)
        report += ", slewing " + std::to_string(kernel.offsetUs) + " us";
    return report;
}
