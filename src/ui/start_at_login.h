// "Start at login": the desktop's autostart entry that starts the program when the user logs in.
// The entry's text and how to tell our entry from one someone else put there are decided here;
// the file itself is read and written by the platform layer (platform/autostart_file.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

// The line that marks an entry as the program's own: only such an entry is shown as checked
// or removed by the menu item.
inline constexpr const char* kAutostartMarker = "X-Quorvane-Autostart=true";

// `path` as one argument of an Exec line: as it is when it holds only plain characters, else
// in double quotes with " ` $ \ escaped; '%' doubled; then the entry's own escape of '\'.
std::string ExecArgument(std::string_view path);

// The whole entry that starts `programPath` at login.
std::string AutostartEntryText(std::string_view programPath);

// The program the entry starts: for an installed copy <prefix>/bin/quorvane (`directory`, the
// program directory, is <prefix>/bin/), else the running file `running` without the
// " (deleted)" the system adds once the file was replaced or removed while it runs. "" when
// none can be named.
std::string AutostartProgram(std::string_view running, std::string_view directory, bool installed);

// Why `program` cannot go into the entry, as a sentence for a box: not an absolute path, a
// control character in it, or no executable regular file there. "" when it can.
std::string AutostartProgramProblem(std::string_view program);

// True when `text` is an entry with the program's marker in its [Desktop Entry] group.
bool IsOwnAutostartEntry(std::string_view text);

// True when the autostart entry exists and is the program's own.
bool StartsAtLogin();

// The menu command: writes the entry when it is not there, removes it when it is ours. A
// failure, or an entry of someone else's in the way, is said in a box owned by `window`.
// Then the menu item's check follows the file. Returns whether the entry is ours afterwards.
// The entry starts AutostartProgram of the running program; a program that cannot be started
// (AutostartProgramProblem) is said in the box and nothing is written.
bool ToggleStartAtLogin(HWND window);
// The same for the program `program`.
bool ToggleStartAtLogin(HWND window, const std::string& program);
