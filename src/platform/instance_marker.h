// Platform layer: the marker that one copy of the program runs, named like a global atom. Here
// it is a lock file of that name in the user's runtime directory, held locked while the copy
// runs, so it disappears with its process (a crashed copy never blocks the next one).
#pragma once

#include "platform/types.h"

using ATOM = WORD;

// Nonzero when a running copy (this one or another) holds the marker `name`.
ATOM GlobalFindAtomA(const char* name);
// Makes this process hold the marker; nonzero on success, 0 when it cannot be made or another
// copy holds it.
ATOM GlobalAddAtomA(const char* name);
// Gives the marker up (0 or an unknown atom: nothing). Returns 0.
ATOM GlobalDeleteAtom(ATOM atom);
