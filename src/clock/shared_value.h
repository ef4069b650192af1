// A setting or other scalar that one thread writes while others read it: a relaxed atomic that
// still copies, assigns and converts like the plain value, so a struct of them stays copyable
// and `s.country = 3`, `s.country == 0` and `s = Settings{}` read as they would without it.
// Each load and store is whole; a sequence of several values is not (take a lock for that).
#pragma once

#include <atomic>

template <typename T>
class Shared {
  public:
    Shared() = default;
    Shared(T value) : value_(value) {} // NOLINT: converts implicitly, like the plain value
    Shared(const Shared& other) : value_(other.load()) {}
    Shared& operator=(const Shared& other) {
        store(other.load());
        return *this;
    }
    Shared& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); } // NOLINT: reads like the plain value

    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

  private:
    std::atomic<T> value_{};
};
