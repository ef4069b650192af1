// Showing DEVO.LOG or ZODAZUZI.LOG to the user.
#pragma once

// Shows the data file `bareName` in a viewer: 0 when one was started, 1 when the file does not
// exist (or cannot be read), 2 when no viewer could be started.
int OpenLogFile(const char* bareName);
