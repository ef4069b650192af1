// Showing DEVO.LOG or ZODAZUZI.LOG to the user in a viewer.
#pragma once

// Shows the data file `bareName` (found in the data directory) to the user: 0 when a viewer
// was started or is being started, 1 when the file does not exist (or cannot be read), 2 when
// no viewer could be started. Tried in this order: the desktop's opener (xdg-open) on the file;
// when DEVO351.TXT comes with the program, the desktop's program for text documents; the plain
// read-only viewer window. Called on the window thread, it does not wait for the helper
// programs: they are started and waited for on a thread of its own, which hands the plain
// viewer to the window thread (PostWindowTask) when they did not take the file, and there
// "Log file cannot open." (caption "Quorvane") is shown when the viewer cannot show it either.
// A second call for the same log while its helpers still run does nothing and returns 0.
int OpenLogFile(const char* bareName);

// The helper threads of OpenLogFile still running (0: all have ended).
int LogCommandsRunning();

// The desktop's two helpers in turn, waiting for each (at most 5 s each): the opener; when
// DEVO351.TXT comes with the program, the program for text documents. 1 when one took `path`.
int HandToDesktop(const char* path);

// The steps of OpenLogFile, for its tests. Each returns 1 when it handed the file on.
// The desktop's opener: `xdg-open <path>` from PATH; it counts as handing the file on when it
// ends with status 0, or is still running after 5 seconds (it then runs on by itself).
int OpenWithDesktopOpener(const char* path);
// The desktop's program for text documents: `xdg-mime query default text/plain` names its
// desktop entry; its Exec line, with `path` as one argument, is started without waiting.
int OpenWithTextEditor(const char* path);
