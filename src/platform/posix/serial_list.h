// The serial devices present, read from a device directory and sysfs: the roots are parameters
// so that a test can stand a tree of its own in for /dev and /sys.
#pragma once

#include <string>
#include <vector>

#include "platform/serial_devices.h"

// ListSerialDevices with `devRoot` in place of /dev and `sysRoot` in place of /sys.
std::vector<SerialDeviceEntry> ListSerialDevicesUnder(const std::string& devRoot,
                                                      const std::string& sysRoot);
