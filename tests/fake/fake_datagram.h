// The fake platform's datagrams: every send recorded (the socket's name and the bytes), and
// the answer scripted. Reset() between tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/datagram.h"

namespace FakeDatagram {

struct Sent {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// No sends recorded, every send answered Sent.
void Reset();
// Every later send answers `result` (and is recorded all the same).
void Answer(DatagramResult result);
std::vector<Sent> Sends();

} // namespace FakeDatagram
