// Platform layer: the marker that one copy of the program runs, named like a global atom. Here
// it is a lock file of that name, held locked while the copy runs, so it disappears with its
// process (a crashed copy never blocks the next one). There is one clock per machine, so for
// the machine's clock there is one marker per machine, whoever runs the copy and whatever its
// environment says; a virtual clock is one process's own, so its marker is the runtime
// directory's of whoever runs it (each test has its own).
#pragma once

#include <string>

#include "platform/types.h"

using ATOM = WORD;

// The last error of TakeMarkerAtom when another running copy holds the marker.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// Nonzero when this process holds the marker `name`; for another process's copy see
// TakeMarkerAtom, which asks and takes in one step.
ATOM GlobalFindAtomA(const char* name);
// Takes the marker `name` for this process, asking and taking in one step (so two copies
// started at the same instant never both get it): nonzero when this process holds it now; 0
// with the last error ERROR_ALREADY_EXISTS when another running copy holds it, or
// ERROR_ACCESS_DENIED when it cannot be made here (a planted link, a file that is not ours).
ATOM TakeMarkerAtom(const char* name);
// Gives the marker up (0 or an unknown atom: nothing). Returns 0.
ATOM GlobalDeleteAtom(ATOM atom);

// Where the marker lies, decided from what the caller found (for tests: the real layer passes
// the machine's places):
// - the machine's clock (`machineClock`): `groupDirectory`/<name> when that directory is usable
//   (a real directory, not a link, owned by root, which nobody outside its owner and group may
//   write: the runtime directory the installed layout makes for the group quorvane); else
//   `sharedDirectory`/<name> (a machine without that directory: a build tree run by hand).
//   Never anything an environment variable names.
// - a virtual clock: `runtimeDirectory`/<name> when that is a directory (XDG_RUNTIME_DIR), else
//   /tmp/<name>.<uid>.
// `*anyOwner` tells whether a marker file made by another user counts (the machine-wide
// places, where every copy shares one file) or only one of this user (the user's own places).
// "" when the name cannot be a file name.
std::string MarkerPathFor(const char* name, bool machineClock, const char* groupDirectory,
                          const char* sharedDirectory, const char* runtimeDirectory,
                          bool* anyOwner);
