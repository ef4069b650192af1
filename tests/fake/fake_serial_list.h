// The fake platform's list of serial devices present: the table the test sets.
// For the test's own thread only; Reset() between tests.
#pragma once

#include <vector>

#include "platform/serial_devices.h"

namespace FakeSerialList {

// No devices present, no listing counted.
void Reset();
// ListSerialDevices answers `devices` from now on.
void SetDevices(const std::vector<SerialDeviceEntry>& devices);
// How often ListSerialDevices was called since Reset.
int Listings();

} // namespace FakeSerialList
