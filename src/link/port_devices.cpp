// The device behind each COM port: the checks of a typed device, the mapping as it stands, and
// the choices made in the configuration dialog until the settings are saved.
#include "link/port_devices.h"

#include <cstdio>
#include <cstdlib>

#include "clock/settings.h"
#include "platform/profile.h"

// Resolves which device each of COM1..COM4 stands for and checks a device a user types for one. A
// choice made in the configuration dialog wins over the settings file's `Ports` entry, which wins
// over /dev/ttyS`n-1`. Choices live in PortDevices under its mutex until WriteChosenPortDevices
// copies them into a file being saved. CheckPortDevice expects text that has already passed
// through TrimmedDevice.
PortDeviceGlobals PortDevices;

namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr long kHighestTcpPort = 65535;

bool ValidNumber(int number) {
    return number >= 1 && number <= kComPorts;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// "host:port" of a network modem: a host without blanks, a port 1-65535. The host may be an
// IPv6 address in brackets; the port is what follows the last colon.
bool ValidTcpTarget(std::string_view target) {
    // The port is what follows the last colon, so "[::1]:23" splits into host "[::1]" and port
    // "23"; an empty host or port is refused here.
    const std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == target.size()) return false;
    const std::string_view host = target.substr(0, colon);
    const std::string_view port = target.substr(colon + 1);
    for (char c : host)
        if (IsBlank(c)) return false;
    // Refusing more than five digits before the sum keeps `value` small; "65536" still fails the
    // range check below and "0" the lower bound.
    if (port.size() > 5) return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kHighestTcpPort;
}

} // namespace

std::string TrimmedDevice(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

PortDeviceProblem CheckPortDevice(std::string_view device) {
    if (device.empty()) return PortDeviceProblem::Empty;
    // Control characters are checked before the length, so an overlong text holding one reports
    // NotADevice rather than TooLong.
    for (char c : device)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return PortDeviceProblem::NotADevice;
    if (device.size() > kPortDeviceChars) return PortDeviceProblem::TooLong;
    if (device.substr(0, kTcpPrefix.size()) == kTcpPrefix)
        return ValidTcpTarget(device.substr(kTcpPrefix.size())) ? PortDeviceProblem::None
                                                                : PortDeviceProblem::BadTcp;
    // A path needs a leading '/' and at least one more character, so "/" alone is refused.
    if (device.front() != '/' || device.size() < 2) return PortDeviceProblem::NotADevice;
    return PortDeviceProblem::None;
}

const char* PortDeviceMessage(PortDeviceProblem problem) {
    switch (problem) {
    case PortDeviceProblem::None:
        return "";
    case PortDeviceProblem::Empty:
        return "Enter the device of the port: a path such as /dev/ttyUSB0, or tcp:host:port for "
               "a network modem.";
    case PortDeviceProblem::NotADevice:
        return "The device must be a full path such as /dev/ttyUSB0, or tcp:host:port for a "
               "network modem.";
    case PortDeviceProblem::BadTcp:
        return "A network modem is written tcp:host:port, with a port number from 1 to 65535.";
    case PortDeviceProblem::TooLong:
        return "The device name is too long: at most 259 characters.";
    }
    return "";
}

std::string PortDevice(int number) {
    if (!ValidNumber(number)) return "";
    // The settings file is read on every call when there is no choice, so a line edited by hand
    // shows at the next opening.
    std::string chosen = ChosenPortDevice(number);
    if (!chosen.empty()) return chosen;
    char key[8], fallback[16], value[kPortDeviceChars + 1] = {};
    std::snprintf(key, sizeof key, "COM%d", number);
    // COM numbers start at 1 and ttyS at 0: COM1 falls back to /dev/ttyS0.
    std::snprintf(fallback, sizeof fallback, "/dev/ttyS%d", number - 1);
    GetPrivateProfileStringA(kPortsSection, key, fallback, value, sizeof value, kSettingsFileName);
    return value;
}

std::string ChosenPortDevice(int number) {
    if (!ValidNumber(number)) return "";
    std::lock_guard<std::mutex> hold(PortDevices.lock);
    return PortDevices.chosen[number - 1];
}

void ChoosePortDevice(int number, const std::string& device) {
    // PortDevice takes the lock itself through ChosenPortDevice, so this comparison must run
    // before the lock below; std::mutex is not recursive.
    if (!ValidNumber(number) || device.empty() || device == PortDevice(number)) return;
    std::lock_guard<std::mutex> hold(PortDevices.lock);
    PortDevices.chosen[number - 1] = device;
}

void WriteChosenPortDevices(ProfileFile& file) {
    std::lock_guard<std::mutex> hold(PortDevices.lock);
    for (int i = 0; i < kComPorts; ++i) {
        // Ports without a choice are skipped, so their lines in the file stay as they are.
        if (PortDevices.chosen[i].empty()) continue;
        char key[8];
        std::snprintf(key, sizeof key, "COM%d", i + 1);
        file.WriteString(kPortsSection, key, PortDevices.chosen[i].c_str());
    }
}

void ResetPortDevices() {
    std::lock_guard<std::mutex> hold(PortDevices.lock);
    for (std::string& device : PortDevices.chosen)
        device.clear();
}
