// The fake platform's datagrams: recorded, answered from a script.
#include "fake_datagram.h"

#include <mutex>

namespace {

struct FakeDatagramState {
    std::mutex lock;                              // guards the fields below
    std::vector<FakeDatagram::Sent> sends;        // every send, in order
    DatagramResult answer = DatagramResult::Sent; // what every send answers
};
FakeDatagramState state;

} // namespace

namespace FakeDatagram {

void Reset() {
    std::lock_guard<std::mutex> hold(state.lock);
    state.sends.clear();
    state.answer = DatagramResult::Sent;
}

void Answer(DatagramResult result) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.answer = result;
}

std::vector<Sent> Sends() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.sends;
}

} // namespace FakeDatagram

DatagramResult SendDatagram(const char* path, const void* bytes, std::size_t size) {
    std::lock_guard<std::mutex> hold(state.lock);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    state.sends.push_back({path != nullptr ? path : "", {first, first + size}});
    return state.answer;
}
