// Platform layer: the serial devices present on this machine, listed for the user who chooses
// the device behind a COM port. Only names and what the system says about them are read;
// nothing is opened (opening a tty can wait on carrier or toggle DTR), so a device that hangs,
// a dangling link or a FIFO in the device directories cannot hold the listing up.
#pragma once

#include <string>
#include <vector>

struct SerialDeviceEntry {
    std::string path;        // the device's name under /dev ("/dev/serial/by-id/usb-...")
    std::string description; // what the system tells of it ("FTDI FT232R USB UART"); "" when
                             // it tells nothing
};

// The serial devices present: the stable /dev/serial/by-id names first, then /dev/ttyUSB*,
// /dev/ttyACM* and the /dev/ttyS* that have a real port behind them, each group in name order
// (ttyS2 before ttyS10). Empty when there are none.
std::vector<SerialDeviceEntry> ListSerialDevices();
