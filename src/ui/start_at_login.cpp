// "Start at login": the autostart entry's text, recognising our own entry, and the menu
// command that writes or removes it.
#include "ui/start_at_login.h"

#include <cstring>

#include "engine/main_window.h"
#include "platform/autostart_file.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/window.h"
#include "ui/desktop_entry.h"

namespace {

constexpr const char* kCaption = "Quorvane";

// A character that may stand bare in an Exec argument: ASCII letters, digits and the nine marks
// "/._+-,:@=". Anything else, a blank or '%' among them, makes ExecArgument quote the whole path.
bool PlainExecCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("/._+-,:@=", c) != nullptr;
}

// The group's lines up to the next group, without their line ends.
bool HasLineInMainGroup(std::string_view text, std::string_view wanted) {
    // The text is walked line by line. A line starting with '[' opens a group, and only "[Desktop
    // Entry]" turns matching on, so the marker in any other group does not count. Lines are
    // compared whole, so a trailing blank makes no match.
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no '\n' left, the rest is the last line and the text is emptied, so a last line
        // without an end is still looked at.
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

// The running program's own file and directory, "" when unknown or too long.
std::string RunningFile() {
    char path[4096];
    const DWORD length = GetProgramFilePath(path, sizeof path);
    // A length at or above the buffer's size means the path did not fit; it gives "" rather than a
    // cut path.
    return length == 0 || length >= sizeof path ? std::string() : std::string(path);
}

std::string ProgramDirectory() {
    char path[4096];
    const DWORD length = GetProgramDirectory(path, sizeof path);
    return length == 0 || length >= sizeof path ? std::string() : std::string(path);
}

// Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 names, pass.
bool HasControlCharacter(std::string_view path) {
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

} // namespace

std::string AutostartProgram(std::string_view running, std::string_view directory, bool installed) {
    // No separator is added, so `directory` must end in '/': "/usr/bin/" gives
    // "/usr/bin/quorvane". An empty directory gives "".
    if (installed) return directory.empty() ? std::string() : std::string(directory) + "quorvane";
    // The system names a file replaced or removed while it runs (a package upgrade) so.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/q/quorvane (deleted)" becomes "/opt/q/quorvane". A `running` of exactly " (deleted)"
    // is kept as it is, since its size must exceed the suffix's.
    if (running.size() > kDeleted.size() &&
        running.substr(running.size() - kDeleted.size()) == kDeleted)
        running.remove_suffix(kDeleted.size());
    return std::string(running);
}

// The checks run in order: not absolute, then control characters, then whether SearchPathA finds
// the file. So a path with a line end is refused before it is looked up or put into a message.
std::string AutostartProgramProblem(std::string_view program) {
    if (program.empty() || program.front() != '/')
        return "Can't start at login: the program's own file cannot be found.\nNothing was "
               "changed.";
    // A line end would end the Exec line and begin keys of its own.
    if (HasControlCharacter(program))
        return "Can't start at login: the program's path holds control characters.\nNothing was "
               "changed.";
    char resolved[4096];
    const std::string path(program);
    if (SearchPathA(path.c_str(), resolved, sizeof resolved) == 0)
        return "Can't start at login:\n" + path +
               "\nis not an executable file (removed or replaced while Quorvane runs?). Nothing "
               "was changed.";
    return "";
}

// Two escapes are layered: the quoting for the Exec line, then the entry's own doubling of '\'.
// Examples: "/home/a b/q" gives "\"/home/a b/q\"", and a backslash in the path ends up as four. An
// empty path is not plain and gives a pair of quotes.
std::string ExecArgument(std::string_view path) {
    bool plain = !path.empty();
    for (char c : path)
        if (!PlainExecCharacter(c)) plain = false;
    std::string quoted;
    if (!plain) quoted += '"';
    for (char c : path) {
        if (!plain && std::strchr("\"`$\\", c) != nullptr) quoted += '\\';
        // '%' is doubled whether or not the path is quoted, so no field code such as %f is read
        // into it.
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
    // The marker goes last, still inside [Desktop Entry], where IsOwnAutostartEntry looks for it.
    text += std::string(kAutostartMarker) + "\n";
    return text;
}

bool IsOwnAutostartEntry(std::string_view text) {
    DesktopEntry entry;
    // Both must hold: the text reads as a desktop entry, and it has the marker line exactly, in
    // the main group.
    return ReadDesktopEntry(text, &entry) && HasLineInMainGroup(text, kAutostartMarker);
}

bool StartsAtLogin() {
    const std::string path = GetAutostartFilePath();
    if (path.empty()) return false;
    std::string text;
    // Only a regular file counts; a link, FIFO or directory at the path reads as not ours.
    return ReadAutostartFile(path, &text) == AutostartFileState::Regular &&
           IsOwnAutostartEntry(text);
}

bool ToggleStartAtLogin(HWND window) {
    return ToggleStartAtLogin(
        window, AutostartProgram(RunningFile(), ProgramDirectory(), IsInstalledCopy() != 0));
}

bool ToggleStartAtLogin(HWND window, const std::string& program) {
    const std::string path = GetAutostartFilePath();
    std::string text;
    // An empty path skips the read; the first branch below handles it before `state` is looked at.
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
    } else {
        // Nothing is written that would start nothing, or something else.
        problem = AutostartProgramProblem(program);
        if (problem.empty() && !WriteAutostartFile(path, AutostartEntryText(program)))
            problem = "Can't write the autostart entry:\n" + path;
    }
    if (!problem.empty()) MessageBoxA(window, problem.c_str(), kCaption, MB_ICONEXCLAMATION);
    // The check is read back from the file rather than taken from what was tried, so after a
    // failed write or removal the menu shows what is really there.
    const bool ours = StartsAtLogin();
    CheckMenuItem(window, CMD_START_AT_LOGIN, MF_BYCOMMAND | (ours ? MF_CHECKED : MF_UNCHECKED));
    return ours;
}
