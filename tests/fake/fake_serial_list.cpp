// The fake list of serial devices: a table set by the test.
#include "fake/fake_serial_list.h"

namespace {

struct FakeSerialListGlobals {
    std::vector<SerialDeviceEntry> devices; // what ListSerialDevices answers
    int listings = 0;                       // ListSerialDevices calls since Reset
};
FakeSerialListGlobals State;

} // namespace

namespace FakeSerialList {

void Reset() {
    State = FakeSerialListGlobals{};
}

void SetDevices(const std::vector<SerialDeviceEntry>& devices) {
    State.devices = devices;
}

int Listings() {
    return State.listings;
}

} // namespace FakeSerialList

std::vector<SerialDeviceEntry> ListSerialDevices() {
    ++State.listings;
    return State.devices;
}
