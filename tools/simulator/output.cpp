// Timed output queue.
#include "output.h"

namespace sim {

// A front chunk that is already partly written is kept even if it belongs to the stream, because
// its remaining bytes must follow the ones already on the line. All other non-stream chunks stay,
// in their order.
void Output::CancelStream() {
    std::deque<Chunk> kept;
    for (size_t i = 0; i < queue_.size(); ++i) {
        bool begun = (i == 0 && written_ > 0);
        if (!queue_[i].stream || begun) kept.push_back(std::move(queue_[i]));
    }
    queue_.swap(kept);
}

void Output::Clear() {
    queue_.clear();
    written_ = 0;
    blocked_ = false;
}

int64_t Output::NextDueSim() const {
    if (queue_.empty() || blocked_) return kNever;
    return queue_.front().notBeforeSim;
}

bool Output::FrontPunctual() const {
    return !queue_.empty() && !blocked_ && written_ == 0 && queue_.front().punctual;
}

// Writes chunks in order while the front one is due; a partly written front continues whatever its
// time. It stops at the first chunk not yet due, at a short write (blocked), or when the write
// fails, which clears everything.
void Output::WriteDue(Transport& transport, const Clock& clock) {
    blocked_ = false;
    while (!queue_.empty()) {
        Chunk& front = queue_.front();
        if (written_ == 0 && front.notBeforeSim > SimNs(clock)) return;
        if (written_ < front.bytes.size()) {
            ssize_t n =
                transport.Write(front.bytes.data() + written_, front.bytes.size() - written_);
            if (n < 0) { // the line is gone: nothing more can be delivered
                Clear();
                return;
            }
            written_ += size_t(n);
            if (written_ < front.bytes.size()) {
                blocked_ = true;
                return;
            }
        }
        // The simulator time is derived from the real time just read plus the clock offset.
        WriteTimes times{MonoNs(), RealNs(), 0};
        times.simNs = times.realNs + clock.offsetNs;
        // The chunk is popped before its callback runs, so a callback that adds chunks sees a
        // queue without the finished one.
        Chunk done = std::move(front);
        queue_.pop_front();
        written_ = 0;
        if (done.written) done.written(times);
    }
}

} // namespace sim
