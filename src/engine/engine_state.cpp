// The one instance of the engine's state, its reset, and the status word's locked copies.
#include "engine/engine_state.h"

#include <cstring>
#include <new>

EngineState Engine;

void ResetEngineState() {
    // Every field's initial value is its member initializer: build the instance afresh.
    Engine.~EngineState();
    new (&Engine) EngineState();
}

void StatusText::Set(const char* newText) {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t n = 0;
    if (newText != nullptr) {
        while (n < kSize - 1 && newText[n] != '\0') {
            text[n] = newText[n];
            ++n;
        }
    }
    std::memset(text + n, 0, kSize - n);
}

bool StatusText::IsEmpty() const {
    std::lock_guard<std::mutex> hold(lock);
    return text[0] == '\0';
}

void StatusText::CopyTo(char* out) const {
    std::lock_guard<std::mutex> hold(lock);
    std::memcpy(out, text, kSize);
    out[kSize - 1] = '\0';
}
