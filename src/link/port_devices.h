// The device behind each COM port: what section `Ports` of the settings file maps COM1..COM4
// to (a path, or "tcp:host:port" for a network modem), the default /dev/ttyS0../dev/ttyS3, and
// the device the user chose in the configuration dialog. A choice is used from the next opening
// of the port on and written to `Ports` with the other settings when they are saved, and only a
// port whose device was chosen is written, so lines a person edited by hand meanwhile stay.
// Runs on the window thread; the lock only keeps a save at the end from meeting a choice.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

class ProfileFile;

inline constexpr int kComPorts = 4;                   // COM1 to COM4 can be mapped
inline constexpr const char* kPortsSection = "Ports"; // the section of the settings file
inline constexpr std::size_t kPortDeviceChars = 259;  // longest device the mapping can hold

struct PortDeviceGlobals {
    std::mutex lock;               // guards `chosen`
    std::string chosen[kComPorts]; // the device chosen for COM1..COM4 since the start, "" for
                                   // none; written to `Ports` when the settings are saved
};
extern PortDeviceGlobals PortDevices;

// What can be wrong with a device typed for a port.
enum class PortDeviceProblem {
    None,       // an absolute path or tcp:host:port
    Empty,      // nothing typed
    NotADevice, // neither a path from '/' nor tcp:..., or it holds a control character
    BadTcp,     // tcp: without a host or with a port that is not 1-65535
    TooLong,    // more than kPortDeviceChars characters
};

// The text without the blanks around it (the settings file would drop them anyway).
std::string TrimmedDevice(std::string_view text);
// Checks a trimmed device text.
PortDeviceProblem CheckPortDevice(std::string_view device);
// The message that tells the user what to type instead; "" for None.
const char* PortDeviceMessage(PortDeviceProblem problem);

// The device behind COM`number` (1-4): the one chosen since the start, else the `Ports` entry
// of the settings file as it is now, else /dev/ttyS`number - 1`. "" for another number.
std::string PortDevice(int number);
// The device chosen for COM`number` since the start, "" when none (the settings file decides).
std::string ChosenPortDevice(int number);
// The user chose `device` for COM`number`; a device that is already the port's changes nothing.
void ChoosePortDevice(int number, const std::string& device);
// Adds every chosen device to `file` as `Ports` COMn=device (the caller writes the file).
void WriteChosenPortDevices(ProfileFile& file);
// Forgets every choice (tests).
void ResetPortDevices();
