// Timed output: chunks of bytes written in order, each not before its simulator time, with a
// call-back that learns when its last byte went out.
#pragma once

#include "sim_clock.h"
#include "transport.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>

namespace sim {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct WriteTimes {
    int64_t monoNs; // CLOCK_MONOTONIC right after the write
    int64_t realNs; // CLOCK_REALTIME right after the write
    int64_t simNs;  // the simulator's clock then
};

struct Chunk {
    int64_t notBeforeSim = 0; // earliest simulator time for the first byte (ns)
    std::string bytes;
    bool stream = false;   // part of the service's stream: dropped when the call leaves data mode
    bool punctual = false; // ends a line of the service: written on its instant, not just after
    std::function<void(const WriteTimes&)> written; // after the last byte has been written
};

class Output {
  public:
    void Add(Chunk chunk) { queue_.push_back(std::move(chunk)); }
    void CancelStream(); // drops the stream's chunks not yet begun
    void Clear();        // drops everything (the line is down)
    bool Empty() const { return queue_.empty(); }
    bool Blocked() const { return blocked_; } // waiting for room on the line
    int64_t NextDueSim() const;               // kNever when nothing waits or blocked
    bool FrontPunctual() const;               // the next chunk due is a punctual one
    void WriteDue(Transport& transport, const Clock& clock);

  private:
    std::deque<Chunk> queue_;
    size_t written_ = 0; // bytes of the front chunk already written
    bool blocked_ = false;
};

} // namespace sim
