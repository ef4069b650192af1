// "Start at login": the autostart entry's text, recognising our own entry, and the menu
// command that writes or removes it.
#include "ui/start_at_login.h"

#include <cstring>

#include "engine/main_window.h"
#include "platform/autostart_file.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "ui/desktop_entry.h"

namespace {

constexpr const char* kCaption = "Quorvane";

bool PlainExecCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/._+-,:@=", c) != nullptr;
}

// The group's lines up to the next group, without their line ends.
bool HasLineInMainGroup(std::string_view text, std::string_view wanted) {
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inGroup && line == wanted) return true;
    }
    return false;
}

std::string ProgramPath() {
    char path[4096];
    const DWORD length = GetProgramFilePath(path, sizeof path);
    if (length == 0 || length >= sizeof path) return "quorvane";
    return path;
}

} // namespace

std::string ExecArgument(std::string_view path) {
    bool plain = !path.empty();
    for (char c : path)
        if (!PlainExecCharacter(c)) plain = false;
    std::string quoted;
    if (!plain) quoted += '"';
    for (char c : path) {
        if (!plain && std::strchr("\"`$\\", c) != nullptr) quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (!plain) quoted += '"';
    // The entry's string escape: every backslash written twice.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string AutostartEntryText(std::string_view programPath) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quorvane\n"
                       "Comment=Keeps the clock right by telephone\n"
                       "Icon=org.quorvane.Quorvane\n";
    text += "Exec=" + ExecArgument(programPath) + "\n";
    text += "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    text += std::string(kAutostartMarker) + "\n";
    return text;
}

bool IsOwnAutostartEntry(std::string_view text) {
    DesktopEntry entry;
    return ReadDesktopEntry(text, &entry) && HasLineInMainGroup(text, kAutostartMarker);
}

bool StartsAtLogin() {
    const std::string path = GetAutostartFilePath();
    if (path.empty()) return false;
    std::string text;
    return ReadAutostartFile(path, &text) == AutostartFileState::Regular &&
           IsOwnAutostartEntry(text);
}

bool ToggleStartAtLogin(HWND window) {
    const std::string path = GetAutostartFilePath();
    std::string text;
    const AutostartFileState state =
        path.empty() ? AutostartFileState::Refused : ReadAutostartFile(path, &text);
    std::string problem;
    if (path.empty()) {
        problem = "Can't start at login: neither XDG_CONFIG_HOME nor HOME names a directory.";
    } else if (state == AutostartFileState::Refused) {
        problem = "Can't change the autostart entry:\n" + path +
                  "\nis not a regular file (a link, a FIFO or a directory?). Nothing was changed.";
    } else if (state == AutostartFileState::Regular && !IsOwnAutostartEntry(text)) {
        problem = "An autostart entry that Quorvane did not write is in the way:\n" + path +
                  "\nNothing was changed; remove it to let Quorvane manage it.";
    } else if (state == AutostartFileState::Regular) {
        if (!RemoveAutostartFile(path)) problem = "Can't remove the autostart entry:\n" + path;
    } else if (!WriteAutostartFile(path, AutostartEntryText(ProgramPath()))) {
        problem = "Can't write the autostart entry:\n" + path;
    }
    if (!problem.empty()) MessageBoxA(window, problem.c_str(), kCaption, MB_ICONEXCLAMATION);
    const bool ours = StartsAtLogin();
    CheckMenuItem(window, CMD_START_AT_LOGIN, MF_BYCOMMAND | (ours ? MF_CHECKED : MF_UNCHECKED));
    return ours;
}
