// The virtual clock for the clock helper. The program's memory file (a memfd sealed against
// shrinking, so the mapping can never lose its page under us) is mapped shared; its first 8
// bytes are the clock's offset in nanoseconds, an atomic 64-bit count that the program reads
// and the helper moves.
#include "platform/clock_helper/virtual_backend.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

using Offset = std::atomic_ref<std::int64_t>;
// The program keeps the offset as a std::atomic<std::int64_t>: the same 8 bytes, and lock-free
// so that two processes share it through the mapping.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(Offset::is_always_lock_free);
static_assert(sizeof(std::atomic<std::int64_t>) == sizeof(std::int64_t));

// The virtual backend's state.
struct VirtualHelperState {
    bool holdsRight = true;         // what HoldsRight answers (false: --right=none)
    std::int64_t* offset = nullptr; // the mapped offset, null until the one attach
};
VirtualHelperState g_virtual;

int VirtualHoldsRight() {
    return g_virtual.holdsRight ? 0 : EPERM;
}

int VirtualSetByOffset(std::int64_t offsetNs, std::int64_t* appliedMonotonicNs) {
    if (g_virtual.offset == nullptr) return EINVAL;
    if (!g_virtual.holdsRight) return EPERM;
    Offset offset(*g_virtual.offset);
    std::int64_t now = offset.load();
    std::int64_t moved = 0;
    do {
        // An offset that would leave the 64-bit count is refused, never wrapped.
        if (__builtin_add_overflow(now, offsetNs, &moved)) return EINVAL;
    } while (!offset.compare_exchange_weak(now, moved));
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    *appliedMonotonicNs =
        static_cast<std::int64_t>(monotonic.tv_sec) * 1'000'000'000 + monotonic.tv_nsec;
    return 0;
}

// The virtual clock's battery clock is not the helper's to write (a set after a step in RTC
// mode, too, leaves it alone, as the virtual clock's sets always did).
int VirtualWriteBatteryClock(bool /*atNextSecond*/) {
    return ENODEV;
}

int VirtualAttach(int fd) {
    if (g_virtual.offset != nullptr) {
        close(fd);
        return EINVAL;
    }
    // A shared-memory file of ours (tmpfs: its pages are there when touched, where a huge-page
    // file may fault for want of pages) that cannot shrink under the mapping.
    struct stat info {};
    struct statfs where {};
    const int seals = fcntl(fd, F_GET_SEALS);
    const bool fit =
        seals >= 0 && (seals & F_SEAL_SHRINK) != 0 && fstat(fd, &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_size >= static_cast<off_t>(sizeof(std::int64_t)) &&
        fstatfs(fd, &where) == 0 && static_cast<unsigned long>(where.f_type) == TMPFS_MAGIC;
    void* mapping =
        fit ? mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
    close(fd);
    if (mapping == MAP_FAILED) return EINVAL;
    g_virtual.offset = static_cast<std::int64_t*>(mapping);
    return 0;
}

} // namespace

ClockBackend VirtualClockBackend(bool holdsRight) {
    g_virtual.holdsRight = holdsRight;
    return ClockBackend{VirtualHoldsRight, VirtualSetByOffset, VirtualWriteBatteryClock,
                        VirtualAttach};
}
