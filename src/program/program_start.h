// What both programs (the window's and the service's) do first: answer the options that end at
// once, and start the clock with its helper.
#pragma once

#include "ui/command_line.h"

// Prints the help or the version, or refuses an option; the exit status then, else -1 (go on:
// the window or the service).
int AnswerCommandLine(const CommandLine& options);

// Chooses the clock (the machine's unless QUORVANE_CLOCK says otherwise) and starts the clock
// helper, the one process that may set it. Without a helper the start-up check finds no right
// and says so.
void StartClockWithHelper();
