// ZIZODI, the program Quorvane starts before its first run ("ZIZODI S") and after the first
// run that set the clock ("ZIZODI G"). S reports on stdout what else disciplines this clock; G
// writes the battery clock from the system clock, so that a set survives a reboot. It finds
// the clock as Quorvane does (QUORVANE_CLOCK): under a virtual clock it reads and writes only
// that clock, never the machine's. Plain C++ and POSIX; no shell, and bounded in time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/machine_clock/machine_clock.h"

// ---- S: what else disciplines the clock ------------------------------------------------------

// A running program known to steer the machine's clock.
struct DisciplineDaemon {
    std::string name; // as the report names it ("chronyd", "systemd-timesyncd")
    long pid;         // its process id
};

// The running programs under `procRoot` (/proc) whose command name is that of a clock
// discipline daemon: chronyd, ntpd (also OpenNTPD's and NTPsec's), systemd-timesyncd, openntpd,
// ptp4l, phc2sys. In process id order; entries that vanish or cannot be read are passed over.
std::vector<DisciplineDaemon> FindDisciplineDaemons(const char* procRoot);

// The one-line report of S (no line end): what disciplines the machine's clock, and, for a
// virtual clock, that nothing but Quorvane moves the clock in use.
std::string DisciplineReport(const std::vector<DisciplineDaemon>& daemons,
                             const KernelClockState& kernel, bool virtualClock);

// ---- G: the battery clock from the system clock -----------------------------------------------

// The calendar fields of `tm` as the report of G names the time written: "YYYY-MM-DD hh:mm:ss".
std::string BatteryClockText(const std::tm& tm);

// Writes the virtual clock's battery clock (the QUORVANE_CLOCK value `clockText`) from that
// virtual clock at the start of its next second. True with a sentence in `message`, else false
// with the reason; a virtual clock without a battery clock of its own is not written (true).
bool WriteVirtualBatteryClock(const char* clockText, std::string* message);

// ---- The program --------------------------------------------------------------------------

// Runs ZIZODI with its arguments; what main returns. The report goes to stdout, failures to
// stderr, each one line.
int ZizodiMain(int argc, char** argv);
