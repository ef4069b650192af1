// The serial devices present, from names and sysfs alone: a by-id link counts when it leads to
// a character device (described by the tty it names), a ttyUSB/ttyACM/ttyS node when it is one, a
// ttyS only when sysfs does not say its UART type is 0 (no port behind it). Descriptions are the
// manufacturer and product of the USB device a tty sits on. stat, realpath and readdir never open a
// device, and sysfs attributes are read only as regular files without waiting, so a FIFO or a
// dangling or looping link planted anywhere is passed over at once.
#include "platform/posix/serial_list.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/regular_file.h"

namespace {

constexpr std::size_t kMostPerGroup = 256;   // names kept of one group (a planted crowd stops)
constexpr std::size_t kMostDescription = 80; // characters of a description kept
constexpr off_t kMostAttribute = 4096;       // a sysfs attribute is one page at most
constexpr int kLevelsToUsbDevice = 3;        // tty, interface, USB device

// The path with every link resolved; "" when it leads nowhere (missing, a loop, too long).
std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string text(resolved);
    std::free(resolved);
    return text;
}

bool IsCharDevice(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The first line of a sysfs attribute, printable ASCII only (anything else becomes '?'), without
// surrounding blanks; "" when it is absent or no regular file.
std::string Attribute(const std::string& path) {
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0, kMostAttribute);
    if (fd < 0) return "";
    char buffer[kMostDescription + 1];
    std::size_t got = 0;
    const bool read = ReadAt(fd, buffer, sizeof buffer, 0, &got);
    close(fd);
    if (!read) return "";
    std::string text;
    for (std::size_t i = 0; i < got && buffer[i] != '\n'; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    return text.substr(0, kMostDescription);
}

// The names in `directory` that `wanted` accepts, at most kMostPerGroup. opendir asks for a
// directory, so a FIFO or file in its place fails at once.
template <typename Filter>
std::vector<std::string> Names(const std::string& directory, Filter wanted) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !wanted(name)) continue;
        names.push_back(name);
        if (names.size() == kMostPerGroup) break;
    }
    closedir(dir);
    return names;
}

// Name order with numbers compared by value: ttyS2 before ttyS10.
bool NameBefore(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// A tty name of the kind: the prefix and then digits only.
bool IsTtyOf(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// What sysfs tells of tty `name`: the manufacturer and product of the USB device it sits on
// (the tty's device or one of its parents, never above the sysfs root).
std::string Description(const std::string& sysRoot, const std::string& name) {
    const std::string root = Resolved(sysRoot);
    std::string device = Resolved(sysRoot + "/class/tty/" + name + "/device");
    auto inside = [&root](const std::string& path) {
        return !root.empty() && path.size() > root.size() &&
               path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
    };
    for (int level = 0; level < kLevelsToUsbDevice && inside(device); ++level) {
        const std::string product = Attribute(device + "/product");
        if (!product.empty()) {
            const std::string maker = Attribute(device + "/manufacturer");
            if (maker.empty() || product.compare(0, maker.size(), maker) == 0) return product;
            return (maker + " " + product).substr(0, kMostDescription);
        }
        device.erase(device.rfind('/'));
    }
    return "";
}

// sysfs gives a UART type of 0 to a ttyS without a port; one it says nothing about is kept.
bool HasPort(const std::string& sysRoot, const std::string& name) {
    return Attribute(sysRoot + "/class/tty/" + name + "/type") != "0";
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<SerialDeviceEntry> ListSerialDevicesUnder(const std::string& devRoot,
                                                      const std::string& sysRoot) {
    std::vector<SerialDeviceEntry> devices;
    // The stable names udev makes for USB adapters, each a link to its tty.
    const std::string byId = devRoot + "/serial/by-id";
    std::vector<std::string> names = Names(byId, [](const std::string&) { return true; });
    std::sort(names.begin(), names.end(), NameBefore);
    for (const std::string& name : names) {
        const std::string link = byId + "/" + name;
        if (!IsCharDevice(link)) continue;
        // udev points the link at the tty by its kernel name ("../../ttyUSB0").
        char target[PATH_MAX];
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        const std::string tty = length > 0 ? BaseName(std::string(target, length)) : "";
        const bool named = !tty.empty() && tty != "." && tty != "..";
        devices.push_back({link, named ? Description(sysRoot, tty) : ""});
    }
    // The ttys themselves, group by group.
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        const std::string kind = prefix;
        names = Names(devRoot, [&kind](const std::string& name) { return IsTtyOf(name, kind); });
        std::sort(names.begin(), names.end(), NameBefore);
        for (const std::string& name : names) {
            const std::string path = devRoot + "/" + name;
            if (!IsCharDevice(path)) continue;
            if (kind == "ttyS" && !HasPort(sysRoot, name)) continue;
            devices.push_back({path, Description(sysRoot, name)});
        }
    }
    return devices;
}

std::vector<SerialDeviceEntry> ListSerialDevices() {
    return ListSerialDevicesUnder("/dev", "/sys");
}
